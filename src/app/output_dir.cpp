/*
 * Stores the output folder in output_dir_var, normalized when it is chosen or set and empty when
 * reset, and derives the mode text from whether that variable is blank.
 */
#include "app/image_splitter.h"
#include "app/texts.h"
#include "base/path_norm.h"
#include "base/unicode_trim.h"

namespace app {

void ImageSplitter::choose_output_dir() {
  std::string folder = root.eval({"tk_chooseDirectory", "-title", text::kChooseDirTitle}).str();
  // The dialog returns an empty string when cancelled; the folder then stays.
  if (folder.empty()) return;
  set_output_dir(folder);
}

void ImageSplitter::set_output_dir(std::string_view folder) {
  output_dir_var->set(base::normalize_path(folder, platform.path_style));
  // Long paths show their end, where the folder's own name is.
  root.eval({output_dir_entry, "xview", "moveto", 1.0});
}

void ImageSplitter::reset_output_dir() {
  output_dir_var->set("");
  set_status(text::kOutputReset);
}

void ImageSplitter::_sync_output_mode() {
  const bool blank = base::trim_unicode_space(output_dir_var->get()).empty();
  output_mode_var->set(blank ? text::kOutputModeDefault : text::kOutputModeCustom);
}

}  // namespace app
