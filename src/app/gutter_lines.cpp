// Lines placed in the gutters of an image: the white space between comic panels or the cells of
// a sprite sheet, for the current image or every image of the list.

#include "app/image_splitter.h"
#include "base/path_parts.h"
#include "document/gutter_split.h"
#include "preview/nearest_line.h"
#include "ui/texts.h"

namespace app {
namespace {

constexpr std::size_t kNamesShown = 5;

// What the cells between gaps measure: one size when they are equal, or every size.
std::string cells_text(const LineList& lines, int width, int height) {
  const doc::CellSizes sizes = doc::cell_sizes(lines, width, height);
  if (sizes.equal) {
    return text::format(text::kCellsEqual, {{"w", std::to_string(sizes.width)},
                                            {"h", std::to_string(sizes.height)},
                                            {"columns", std::to_string(sizes.columns)},
                                            {"rows", std::to_string(sizes.rows)}});
  }
  std::string listed;
  for (const auto& [w, h] : sizes.distinct) {
    if (!listed.empty()) listed += text::kNameSeparator;
    listed += text::format(text::kCellSize, {{"w", std::to_string(w)}, {"h", std::to_string(h)}});
  }
  return text::format(text::kCellsUnequal, {{"sizes", listed}});
}

}  // namespace

void ImageSplitter::find_gutters() {
  ImagePixels* record = current_pixels();
  if (!record || !record->image) {
    // A first view has only reduced pixels: the gutters wait for the full decode.
    gutters_after_full_ = !first_view_path_.empty();
    return;
  }
  const doc::GutterSettings& settings = gutter_settings_->settings();
  const int width = record->image->width(), height = record->image->height();
  LineList found = doc::gutter_lines(find_image_gutters(*record->image, settings), width, height,
                                     settings.placement, line_color, line_width);
  std::size_t h = 0;
  for (const doc::SplitLine& line : found) h += doc::is_horizontal(line) ? 1 : 0;
  const std::size_t v = found.size() - h;
  if (found.empty()) {
    set_status(text::kNoGutters);
    return;
  }
  std::string message =
      text::format(text::kGuttersFound, {{"h", std::to_string(h)}, {"v", std::to_string(v)}});
  if (settings.placement == doc::GutterPlacement::gap) {
    message += text::kStatusJoin;
    message += cells_text(found, width, height);
  }
  change_current_lines(text::kStepGutters, std::move(found), std::nullopt);
  set_status(message);
}

std::shared_ptr<const img::Image> ImageSplitter::decode_for_gutters(std::size_t index) {
  const std::string& path = image_paths[index];
  auto found = images_data.find(path);
  auto pixels = image_pixels.find(path);
  // Decoded for this image alone and let go at once, so that a long list never holds more than
  // one image's pixels beyond what the records and the budget keep.
  if (pixels != image_pixels.end() && pixels->second.image) return pixels->second.image;
  if (found != images_data.end()) {
    // Released or never decoded: within the budget, and only from the file the lines were made
    // for.
    _release_over_budget(pixels != image_pixels.end() ? pixels->second.pixel_bytes : 0);
    return image_store->pixels_of(path, found->second.identity).image;
  }
  _release_over_budget();
  return image_store->pixels_of(path).image;
}

const doc::GutterSettings& ImageSplitter::gutter_settings() const {
  return gutter_settings_->settings();
}

void ImageSplitter::find_gutters_in_all() {
  if (image_paths.empty()) return;
  const doc::GutterSettings settings = gutter_settings_->settings();
  const std::size_t total = image_paths.size();
  std::size_t failed = 0;
  std::vector<std::string> none;
  std::vector<doc::LineChange> changes;
  auto progress = [&](std::size_t done) {
    set_status(text::format(text::kGuttersProgress,
                            {{"done", std::to_string(done)}, {"total", std::to_string(total)}}));
    // Redraws only: no input runs while the records are being changed.
    root.update_idletasks();
  };
  progress(0);
  for (std::size_t i = 0; i < total; ++i) {
    const std::string& path = image_paths[i];
    doc::FoundGutters gutters;
    int width = 0, height = 0;
    try {
      const std::shared_ptr<const img::Image> image = decode_for_gutters(i);
      gutters = find_image_gutters(*image, settings);
      width = image->width();
      height = image->height();
      image_list_->take_size(path, width, height);
    } catch (const std::exception&) {
      ++failed;
      image_list_->mark_failed(path);
      refresh_image_row(i);
      progress(i + 1);
      continue;
    }
    LineList lines_found =
        doc::gutter_lines(gutters, width, height, settings.placement, line_color, line_width);
    if (lines_found.empty()) {
      none.push_back(base::file_name(path, platform.path_style));
    } else if (prepare_record(i)) {
      changes.push_back({i, std::move(lines_found)});
    } else {
      ++failed;
    }
    progress(i + 1);
  }
  const std::size_t images = changes.size();
  line_list_->keep_selection(std::nullopt);
  document.change_lines(std::move(changes), text::kStepGutters);
  std::string message = text::format(text::kGuttersAllDone, {{"images", std::to_string(images)}});
  if (!none.empty()) {
    std::string names;
    for (std::size_t k = 0; k < none.size() && k < kNamesShown; ++k) {
      if (k > 0) names += text::kNameSeparator;
      names += none[k];
    }
    if (none.size() > kNamesShown) names += text::kNamesMore;
    message += text::format(text::kGuttersSomeNone,
                            {{"none", std::to_string(none.size())}, {"names", names}});
  }
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
