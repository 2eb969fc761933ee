// Lines placed in the gutters of an image: the white space between comic panels or the cells of
// a sprite sheet, for the current image or every image of the list.

#include "app/image_splitter.h"
#include "app/texts.h"
#include "document/gutter_split.h"
#include "preview/nearest_line.h"

namespace app {

void ImageSplitter::find_gutters() {
  ImagePixels* record = current_pixels();
  if (!record || !record->image) {
    // A first view has only reduced pixels: the gutters wait for the full decode.
    gutters_after_full_ = !first_view_path_.empty();
    return;
  }
  if (!record->gutters) record->gutters = find_gutter_runs(*record->image);
  LineList found = doc::gutter_split_lines(record->gutters->rows, record->gutters->columns,
                                           record->image->width(), record->image->height(),
                                           line_color, line_width);
  std::size_t h = 0;
  for (const doc::SplitLine& line : found) h += doc::is_horizontal(line) ? 1 : 0;
  const std::size_t v = found.size() - h;
  if (found.empty()) {
    set_status(text::kNoGutters);
    return;
  }
  change_current_lines(text::kStepGutters, std::move(found), std::nullopt);
  set_status(
      text::format(text::kGuttersFound, {{"h", std::to_string(h)}, {"v", std::to_string(v)}}));
}

void ImageSplitter::find_gutters_in_all() {
  if (image_paths.empty()) return;
  const std::size_t total = image_paths.size();
  std::size_t none = 0, failed = 0;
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
    auto found = images_data.find(path);
    auto pixels = image_pixels.find(path);
    std::shared_ptr<const GutterRuns> runs;
    int width = 0, height = 0;
    try {
      if (found != images_data.end() && pixels != image_pixels.end() && pixels->second.gutters &&
          found->second.width > 0) {
        runs = pixels->second.gutters;
        width = found->second.width;
        height = found->second.height;
      } else {
        // Decoded for this image alone and let go at once, so that a long list never holds
        // more than one image's pixels beyond what the records and the budget keep.
        std::shared_ptr<const img::Image> image;
        if (pixels != image_pixels.end() && pixels->second.image) {
          image = pixels->second.image;
        } else if (found != images_data.end()) {
          // Released or never decoded: within the budget, and only from the file the lines
          // were made for.
          _release_over_budget(pixels != image_pixels.end() ? pixels->second.pixel_bytes : 0);
          image = image_store->pixels_of(path, found->second.identity).image;
        } else {
          _release_over_budget();
          image = image_store->pixels_of(path).image;
        }
        runs = find_gutter_runs(*image);
        width = image->width();
        height = image->height();
        listed_sizes[path] = {ListedSize::State::known, width, height};
        if (found != images_data.end()) image_pixels[path].gutters = runs;
      }
    } catch (const std::exception&) {
      ++failed;
      listed_sizes[path].state = ListedSize::State::failed;
      refresh_image_row(i);
      progress(i + 1);
      continue;
    }
    LineList lines_found =
        doc::gutter_split_lines(runs->rows, runs->columns, width, height, line_color, line_width);
    if (lines_found.empty()) {
      ++none;
    } else if (prepare_record(i)) {
      changes.push_back({i, std::move(lines_found)});
    } else {
      ++failed;
    }
    progress(i + 1);
  }
  const std::size_t images = changes.size();
  selected_line.reset();
  document.change_lines(std::move(changes), text::kStepGutters);
  std::string message = text::format(text::kGuttersAllDone, {{"images", std::to_string(images)}});
  if (none > 0) message += text::format(text::kGuttersSomeNone, {{"none", std::to_string(none)}});
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
