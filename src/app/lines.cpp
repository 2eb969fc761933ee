/*
 * Keeps the settings for new lines (mode, colour, width) in step with the widgets that show them,
 * and shortens the current image's line list. The line operations never edit the list in place:
 * they pass a new one to change_current_lines with a step name.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
void ImageSplitter::set_drawing_mode(std::string_view mode) {
  drawing_mode = std::string(mode);
  std::string_view label = mode == "horizontal" ? text::kHorizontal : text::kVertical;
  summary_mode_var->set(label);
  set_status(text::format(text::kModeStatus, {{"mode label", std::string(label)}}));
}

void ImageSplitter::choose_color() {
  // The dialog keeps its standard title; only the colour to start from is given.
  std::string chosen = root.eval({"tk_chooseColor", "-initialcolor", line_color}).str();
  if (chosen.empty()) return;
  line_color = chosen;
  root.eval({color_preview, "configure", "-background", line_color});
}

void ImageSplitter::set_line_width(std::string_view value) {
  double number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars stops at the first character it cannot use, so "3px" fails the end check, and it
  // accepts "inf" and "nan", which isfinite refuses. The range is checked before the cast because
  // converting a double that int cannot hold is undefined.
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number) ||
      std::fabs(number) >= static_cast<double>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("expected a line width but got \"" + std::string(value) + "\"");
  }
  line_width = static_cast<int>(std::trunc(number));
  width_value_var->set(std::to_string(line_width));
}

void ImageSplitter::remove_last_line() {
  if (lines->empty()) return;
  LineList next = *lines;
  next.pop_back();
  change_current_lines(text::kStepRemoveLast, std::move(next), line_list_->selection());
  set_status(text::kRemovedLast);
}

void ImageSplitter::clear_current_lines() {
  if (lines->empty()) return;
  change_current_lines(text::kStepClear, {}, std::nullopt);
  set_status(text::kClearedLines);
}

}  // namespace app
