/*
 * Places split lines with the left-button gesture, edits the current image's line list and sets
 * the style of new lines. start_drawing stores the press point in image coordinates, draw shows a
 * dashed temporary line built from it, and finish_drawing appends a line built the same way. Edits
 * of the list go through change_current_lines under a step name, while mode, colour and width are
 * only read when a line is next built.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/image_splitter.h"
#include "app/texts.h"
#include "preview/nearest_line.h"

namespace app {
namespace {

/// The split line through the press point in the given mode, spanning the whole image.
doc::SplitLine line_through_press(std::string_view mode, double press_x, double press_y,
                                  const img::Image& image, const std::string& color, int width) {
  // Any mode other than "horizontal" gives a vertical line. On an 800 x 600 image, a press at
  // (120, 45) gives (0, 45)-(800, 45) or (120, 0)-(120, 600).
  doc::SplitLine line;
  if (mode == "horizontal") {
    line.x1 = 0;
    line.y1 = press_y;
    line.x2 = image.width();
    line.y2 = press_y;
  } else {
    line.x1 = press_x;
    line.y1 = 0;
    line.x2 = press_x;
    line.y2 = image.height();
  }
  line.color = color;
  line.width = width;
  return line;
}

}  // namespace

// Dereferences original_image, so callers check it first. The line is built before snapping
// because snapped needs the line as well as its coordinate.
doc::SplitLine ImageSplitter::pending_line() {
  doc::SplitLine line =
      line_through_press(drawing_mode, start_x, start_y, *original_image, line_color, line_width);
  set_line_coordinate(line, snapped(line, line_coordinate(line)));
  return line;
}

void ImageSplitter::start_drawing(double x, double y) {
  if (!original_image) return;
  std::optional<std::pair<double, double>> point = _event_to_image_coords(x, y);
  // A press off the image starts no gesture, so the draw and finish_drawing that follow it return
  // early.
  if (!point) return;
  is_drawing = true;
  start_x = point->first;
  start_y = point->second;
}

void ImageSplitter::draw() {
  if (!is_drawing || !original_image) return;
  root.eval({canvas, "delete", "temp_line"});
  // Dashed, so that it reads as not placed yet.
  create_line_item(pending_line(), "temp_line", true);
}

void ImageSplitter::finish_drawing() {
  if (!is_drawing || !original_image) return;
  is_drawing = false;
  LineList next = *lines;
  next.push_back(pending_line());
  // Read before next is moved from in the call below.
  const bool horizontal = doc::is_horizontal(next.back());
  change_current_lines(horizontal ? text::kStepAddHorizontal : text::kStepAddVertical,
                       std::move(next), selected_line);
}

void ImageSplitter::cancel_drawing() {
  is_drawing = false;
  root.eval({canvas, "delete", "temp_line"});
}

void ImageSplitter::set_drawing_mode(std::string_view mode) {
  drawing_mode = std::string(mode);
  std::string_view label = mode == "horizontal" ? text::kHorizontal : text::kVertical;
  summary_mode_var->set(label);
  set_status(text::format(text::kModeStatus, {{"mode label", std::string(label)}}));
}

void ImageSplitter::choose_color() {
  // The dialog keeps its standard title; only the colour to start from is given.
  std::string chosen = root.eval({"tk_chooseColor", "-initialcolor", line_color}).str();
  // The dialog returns an empty string when it is cancelled; the old colour then stays.
  if (chosen.empty()) return;
  line_color = chosen;
  root.eval({color_preview, "configure", "-background", line_color});
}

void ImageSplitter::set_line_width(std::string_view value) {
  double number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must be a finite number, and the range is checked before the cast, which is
  // undefined for a double that int cannot hold. "2.9" becomes 2, while "3px" and "inf" throw.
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
  change_current_lines(text::kStepRemoveLast, std::move(next), selected_line);
  set_status(text::kRemovedLast);
}

void ImageSplitter::clear_current_lines() {
  if (lines->empty()) return;
  // With no lines left, the selection is dropped too.
  change_current_lines(text::kStepClear, {}, std::nullopt);
  set_status(text::kClearedLines);
}

}  // namespace app
