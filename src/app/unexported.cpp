#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {

bool ImageSplitter::has_unexported_lines() const {
  for (const auto& [path, record] : images_data) {
    if (record.has_unexported_lines()) return true;
  }
  return false;
}

bool ImageSplitter::confirm_discarding_lines(std::string_view title, std::string_view question) {
  if (!has_unexported_lines()) return true;
  // A stray Return must not throw the lines away: the answer that keeps them is the default.
  const std::string answer =
      root.eval({"tk_messageBox", "-type", "yesno", "-icon", "question", "-default", "no", "-title",
                 title, "-message", question, "-parent", "."})
          .str();
  return answer == "yes";
}

void ImageSplitter::request_close() {
  if (export_busy()) {
    // The export stops after the tiles in flight, reports, and then the window closes.
    export_->close_after_export();
    return;
  }
  if (project_path()) {
    if (!confirm_closing_project()) return;
  } else if (!confirm_discarding_lines(text::kConfirmQuitTitle, text::kConfirmQuit)) {
    return;
  }
  keep_window_place();
  keep_image_pane();
  root.eval({"destroy", "."});
}

}  // namespace app
