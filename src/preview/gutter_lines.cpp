// Lines placed in the gutters of an image: the white space between comic panels or the cells of
// a sprite sheet, for the current image or every image of the list.

#include "app/image_splitter.h"
#include "app/texts.h"
#include "preview/gutter_split.h"
#include "preview/nearest_line.h"

namespace app {
namespace {

/// The uniform runs of an image's rows and columns (at least kSnapRunLength long). 8-bit images
/// are read in place; any other kind goes through an 8-bit RGBA copy.
std::shared_ptr<const GutterRuns> gutter_runs_of(const img::Image& image) {
  preview::PixelView view;
  img::Rgba8 converted;
  const vips::VImage& pixels = image.vips();
  if (pixels.format() == VIPS_FORMAT_UCHAR && pixels.bands() >= 1 && pixels.bands() <= 4 &&
      pixels.get_image()->data) {
    view.width = pixels.width();
    view.height = pixels.height();
    view.channels = pixels.bands();
    view.stride = VIPS_IMAGE_SIZEOF_LINE(pixels.get_image());
    view.data = static_cast<const std::uint8_t*>(pixels.data());
  } else {
    converted = img::to_rgba8(image);
    view.width = converted.width;
    view.height = converted.height;
    view.channels = 4;
    view.stride = std::size_t(converted.width) * 4;
    view.data = converted.pixels.data();
  }
  const preview::Uniformity uniform = preview::find_uniform(view);
  auto runs = std::make_shared<GutterRuns>();
  runs->rows = preview::uniform_runs(uniform.rows, preview::kSnapRunLength);
  runs->columns = preview::uniform_runs(uniform.columns, preview::kSnapRunLength);
  return runs;
}

}  // namespace

void ImageSplitter::find_gutters() {
  ImageRecord* record = current_record();
  if (!record || !record->image) return;
  if (!record->gutters) record->gutters = gutter_runs_of(*record->image);
  LineList found = preview::gutter_split_lines(record->gutters->rows, record->gutters->columns,
                                               record->image->width(), record->image->height(),
                                               line_color, line_width);
  std::size_t h = 0;
  for (const preview::SplitLine& line : found) h += preview::is_horizontal(line) ? 1 : 0;
  const std::size_t v = found.size() - h;
  if (found.empty()) {
    set_status(text::kNoGutters);
    return;
  }
  replace_lines_of(static_cast<std::size_t>(current_index), std::move(found), text::kStepGutters);
  set_status(
      text::format(text::kGuttersFound, {{"h", std::to_string(h)}, {"v", std::to_string(v)}}));
}

void ImageSplitter::find_gutters_in_all() {
  if (image_paths.empty()) return;
  const std::size_t total = image_paths.size();
  std::size_t images = 0, none = 0, failed = 0;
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
    std::shared_ptr<const GutterRuns> runs;
    int width = 0, height = 0;
    try {
      if (found != images_data.end() && found->second.gutters && found->second.width > 0) {
        runs = found->second.gutters;
        width = found->second.width;
        height = found->second.height;
      } else {
        // Decoded for this image alone and let go at once, so that a long list never holds
        // more than one image's pixels beyond what the records already keep.
        std::shared_ptr<const img::Image> image =
            found != images_data.end() && found->second.image
                ? found->second.image
                : std::make_shared<const img::Image>(img::open_image(path));
        runs = gutter_runs_of(*image);
        width = image->width();
        height = image->height();
        listed_sizes[path] = {ListedSize::State::known, width, height};
        if (found != images_data.end()) found->second.gutters = runs;
      }
    } catch (const std::exception&) {
      ++failed;
      listed_sizes[path].state = ListedSize::State::failed;
      refresh_image_row(i);
      progress(i + 1);
      continue;
    }
    LineList lines_found = preview::gutter_split_lines(runs->rows, runs->columns, width, height,
                                                       line_color, line_width);
    if (lines_found.empty()) {
      ++none;
    } else if (replace_lines_of(i, std::move(lines_found), text::kStepGutters)) {
      ++images;
    } else {
      ++failed;
    }
    progress(i + 1);
  }
  std::string message = text::format(text::kGuttersAllDone, {{"images", std::to_string(images)}});
  if (none > 0) message += text::format(text::kGuttersSomeNone, {{"none", std::to_string(none)}});
  if (failed > 0) {
    message += text::format(text::kSomeUnreadable, {{"failed", std::to_string(failed)}});
  }
  set_status(message);
}

}  // namespace app
