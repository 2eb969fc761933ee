/*
 * Provides the drop hooks without acting on a drop: setup records the target widgets and puts a
 * message in the status that drag and drop is unavailable, the handlers hand back the optional
 * string they were given, and parsing yields no files.
 */
#include "app/image_splitter.h"
#include "app/texts.h"

namespace app {

void ImageSplitter::setup_drag_and_drop() {
  preview_drop_targets = {canvas, preview_shell};
  output_drop_targets = {output_drop_label, output_dir_entry};
  set_status(
      text::format(text::kDndUnavailable, {{"extension", std::string(text::kDndExtension)}}));
}

std::optional<std::string> ImageSplitter::on_drop_enter(std::optional<std::string> a) { return a; }
std::optional<std::string> ImageSplitter::on_drop_leave(std::optional<std::string> a) { return a; }
std::optional<std::string> ImageSplitter::on_output_drop_enter(std::optional<std::string> a) {
  return a;
}
std::optional<std::string> ImageSplitter::on_output_drop_leave(std::optional<std::string> a) {
  return a;
}
// Ignores its argument and gives an empty list, so a caller looping over the result does nothing.
std::vector<std::string> ImageSplitter::parse_drop_files(std::string_view) { return {}; }
std::optional<std::string> ImageSplitter::on_drop(std::string_view, std::optional<std::string> a) {
  return a;
}
std::optional<std::string> ImageSplitter::on_output_drop(std::string_view,
                                                         std::optional<std::string> a) {
  return a;
}

}  // namespace app
