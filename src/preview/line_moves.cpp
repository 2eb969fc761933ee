// Moving lines on the preview: grabbing one with the right button, keys for the selected line,
// Escape, the pointer readout, the hover cursor and snapping to gutters.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/image_splitter.h"
#include "app/texts.h"
#include "preview/nearest_line.h"

namespace app {
namespace {

/// How far, in screen pixels, the pointer may move before a right press becomes a drag.
constexpr double kClickSlop = 3.0;
/// How far, in screen pixels, a line reaches for a gutter when snapping.
constexpr double kSnapReach = 8.0;

}  // namespace

preview::Point ImageSplitter::canvas_point(double x, double y) {
  return {std::strtod(root.eval({canvas, "canvasx", x}).str().c_str(), nullptr),
          std::strtod(root.eval({canvas, "canvasy", y}).str().c_str(), nullptr)};
}

std::optional<std::size_t> ImageSplitter::line_near(double x, double y) {
  if (!original_image) return std::nullopt;
  // The reach is in screen pixels, so it grows with the screen's scaling as the lines' strokes do.
  return preview::nearest_line(*lines, canvas_point(x, y), display_mapping(),
                               px(static_cast<int>(preview::kPickDistance)));
}

void ImageSplitter::_on_left_press(double x, double y) {
  root.eval({"focus", canvas});
  start_drawing(x, y);
}

void ImageSplitter::_on_left_motion(double x, double y) {
  update_pointer_readout(x, y);
  draw();
}

void ImageSplitter::_on_pointer_motion(double x, double y) {
  update_pointer_readout(x, y);
  update_hover_cursor(x, y);
}

void ImageSplitter::_on_pointer_leave() {
  pointer_var->set("");
  root.eval({canvas, "configure", "-cursor", ""});
}

void ImageSplitter::update_pointer_readout(double x, double y) {
  std::optional<std::pair<double, double>> point =
      original_image ? _event_to_image_coords(x, y) : std::nullopt;
  if (!point) {
    pointer_var->set("");
    return;
  }
  auto whole = [](double v) { return std::to_string(static_cast<long long>(std::floor(v))); };
  pointer_var->set(text::format(
      text::kPointerReadout,
      {{"x", whole(point->first)},
       {"y", whole(point->second)},
       {"percent", std::to_string(static_cast<long long>(std::lround(display_scale_x * 100)))}}));
}

void ImageSplitter::update_hover_cursor(double x, double y) {
  const char* cursor = "";
  if (std::optional<std::size_t> near = line_near(x, y)) {
    // The arrow shows the way a right drag moves the line.
    cursor = doc::is_horizontal((*lines)[*near]) ? "sb_v_double_arrow" : "sb_h_double_arrow";
  } else if (original_image && _event_to_image_coords(x, y)) {
    cursor = "crosshair";
  }
  if (root.eval({canvas, "cget", "-cursor"}).str() != cursor) {
    root.eval({canvas, "configure", "-cursor", cursor});
  }
}

void ImageSplitter::_on_escape() {
  if (is_drawing) {
    cancel_drawing();
    return;
  }
  if (grabbed_line && moving_line && *grabbed_line < lines->size()) {
    // Put the line back where the drag found it.
    set_line_coordinate((*lines)[*grabbed_line], grabbed_origin);
    update_canvas();
  }
  grabbed_line.reset();
  moving_line = false;
  right_pressed = false;
  select_line(std::nullopt);
}

void ImageSplitter::_on_right_press(double x, double y) {
  root.eval({"focus", canvas});
  right_pressed = true;
  right_press_x = x;
  right_press_y = y;
  moving_line = false;
  grabbed_line = line_near(x, y);
  menu_line = grabbed_line;
  if (grabbed_line) {
    grabbed_origin = line_coordinate((*lines)[*grabbed_line]);
    select_line(grabbed_line);
  }
}

void ImageSplitter::_on_right_motion(double x, double y) {
  update_pointer_readout(x, y);
  if (!right_pressed || !grabbed_line || !original_image || *grabbed_line >= lines->size()) return;
  if (!moving_line) {
    if (std::hypot(x - right_press_x, y - right_press_y) <= kClickSlop) return;
    moving_line = true;
  }
  doc::SplitLine& line = (*lines)[*grabbed_line];
  const bool horizontal = doc::is_horizontal(line);
  const preview::Point image = display_mapping().to_image(canvas_point(x, y));
  const double size = horizontal ? original_image->height() : original_image->width();
  const double wanted = std::clamp(horizontal ? image.y : image.x, 0.0, size);
  set_line_coordinate(line, snapped(line, wanted));
  // Only the moved line's item and the selection follow; the image is not rendered again.
  const preview::DisplayMapping mapping = display_mapping();
  const preview::Point from = mapping.to_canvas({line.x1, line.y1});
  const preview::Point to = mapping.to_canvas({line.x2, line.y2});
  root.eval({canvas, "coords", "line" + std::to_string(*grabbed_line), from.x, from.y, to.x, to.y});
  draw_selection();
}

void ImageSplitter::_on_right_release(double x, double y, int screen_x, int screen_y) {
  if (!right_pressed) return;
  right_pressed = false;
  const std::optional<std::size_t> grabbed = grabbed_line;
  grabbed_line.reset();
  if (!moving_line) {
    update_pointer_readout(x, y);
    open_preview_menu(screen_x, screen_y);
    return;
  }
  moving_line = false;
  if (!grabbed || *grabbed >= lines->size()) return;
  // The list held the moving line all along; the step starts from where the drag found it.
  const double placed = line_coordinate((*lines)[*grabbed]);
  set_line_coordinate((*lines)[*grabbed], grabbed_origin);
  if (placed == grabbed_origin) {
    // Back where it began: nothing changed.
    update_canvas();
    return;
  }
  move_line_to(*grabbed, placed, text::kStepMove);
}

tk::Reply ImageSplitter::_on_line_key(std::string_view key, int state) {
  if (!selected_line || !original_image || *selected_line >= lines->size()) return {};
  const std::size_t index = *selected_line;
  if (key == "Delete" || key == "BackSpace") {
    delete_line(index);
    return tk::Reply::stop();
  }
  const doc::SplitLine& line = (*lines)[index];
  const bool horizontal = doc::is_horizontal(line);
  int direction = 0;
  if (horizontal && key == "Up") direction = -1;
  if (horizontal && key == "Down") direction = 1;
  if (!horizontal && key == "Left") direction = -1;
  if (!horizontal && key == "Right") direction = 1;
  // The other two arrows do nothing while a line is selected, rather than page away from it.
  if (direction == 0) return tk::Reply::stop();
  constexpr int kShift = 1;
  const double step = (state & kShift) ? 10.0 : 1.0;
  const double size = horizontal ? original_image->height() : original_image->width();
  const double moved = std::clamp(line_coordinate(line) + direction * step, 0.0, size);
  move_line_to(index, moved, text::kStepMove);
  return tk::Reply::stop();
}

double ImageSplitter::snapped(const doc::SplitLine& line, double coordinate) {
  if (!snap_var || snap_var->get() != "1" || !original_image) return coordinate;
  const GutterRuns* gutters = current_gutters();
  if (!gutters) return coordinate;
  const bool horizontal = doc::is_horizontal(line);
  const double scale = horizontal ? display_scale_y : display_scale_x;
  return doc::snap_to_run(coordinate, kSnapReach / scale,
                          horizontal ? gutters->rows : gutters->columns);
}

const GutterRuns* ImageSplitter::current_gutters() {
  ImagePixels* record = current_pixels();
  if (!record || !record->image) return nullptr;
  if (!record->gutters) record->gutters = find_gutter_runs(*record->image);
  return record->gutters.get();
}

}  // namespace app
