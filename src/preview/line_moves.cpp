// Placing and moving lines on the preview: the left-button line, grabbing one with the right
// button, keys for the selected line, Escape, the pointer readout, the hover cursor and snapping
// to gutters.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "document/gutters.h"
#include "preview/nearest_line.h"
#include "preview/preview_view.h"
#include "ui/texts.h"

namespace preview {
namespace {

/// How far, in screen pixels, the pointer may move before a right press becomes a drag.
constexpr double kClickSlop = 3.0;
/// How far, in screen pixels, a line reaches for a gutter when snapping.
constexpr double kSnapReach = 8.0;

/// The split line through the press point, spanning the whole image.
doc::SplitLine line_through_press(const NewLineStyle& style, double press_x, double press_y,
                                  const img::Image& image) {
  doc::SplitLine line;
  if (style.horizontal) {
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
  line.color = style.color;
  line.width = style.width;
  return line;
}

}  // namespace

doc::SplitLine PreviewView::pending_line() {
  doc::SplitLine line =
      line_through_press(owner_.new_line_style(), start_x_, start_y_, *owner_.shown_image());
  doc::set_line_coordinate(line, snapped(line, doc::line_coordinate(line)));
  return line;
}

void PreviewView::start_drawing(double x, double y) {
  if (!owner_.shown_image()) return;
  const std::optional<Point> point = event_to_image(x, y);
  if (!point) return;
  is_drawing_ = true;
  start_x_ = point->x;
  start_y_ = point->y;
}

void PreviewView::draw() {
  if (!is_drawing_ || !owner_.shown_image()) return;
  root_.eval({widgets_.canvas, "delete", "temp_line"});
  // Dashed, so that it reads as not placed yet.
  draw_line(pending_line(), "temp_line", true);
}

void PreviewView::finish_drawing() {
  if (!is_drawing_ || !owner_.shown_image()) return;
  is_drawing_ = false;
  doc::LineList next = owner_.shown_lines();
  next.push_back(pending_line());
  const bool horizontal = doc::is_horizontal(next.back());
  owner_.change_lines(horizontal ? text::kStepAddHorizontal : text::kStepAddVertical,
                      std::move(next));
}

void PreviewView::cancel_drawing() {
  is_drawing_ = false;
  root_.eval({widgets_.canvas, "delete", "temp_line"});
}

std::optional<std::size_t> PreviewView::line_near(double x, double y) {
  if (!owner_.shown_image()) return std::nullopt;
  // The reach is in screen pixels, so it grows with the screen's scaling as the lines' strokes do.
  return nearest_line(owner_.shown_lines(), canvas_point(x, y), mapping(),
                      owner_.px(static_cast<int>(kPickDistance)));
}

void PreviewView::on_left_press(double x, double y) {
  root_.eval({"focus", widgets_.canvas});
  start_drawing(x, y);
}

void PreviewView::on_left_motion(double x, double y) {
  update_pointer_readout(x, y);
  draw();
}

void PreviewView::on_pointer_motion(double x, double y) {
  update_pointer_readout(x, y);
  update_hover_cursor(x, y);
}

void PreviewView::on_pointer_leave() {
  last_pointer_.reset();
  owner_.show_pointer_readout("");
  root_.eval({widgets_.canvas, "configure", "-cursor", ""});
}

void PreviewView::update_pointer_readout(double x, double y) {
  last_pointer_ = Point{x, y};
  const std::optional<Point> point = owner_.shown_image() ? event_to_image(x, y) : std::nullopt;
  if (!point) {
    owner_.show_pointer_readout("");
    return;
  }
  auto whole = [](double v) { return std::to_string(static_cast<long long>(std::floor(v))); };
  owner_.show_pointer_readout(text::format(
      text::kPointerReadout,
      {{"x", whole(point->x)},
       {"y", whole(point->y)},
       {"percent", std::to_string(static_cast<long long>(std::lround(display_scale_x() * 100)))}}));
}

void PreviewView::update_hover_cursor(double x, double y) {
  const char* cursor = "";
  if (std::optional<std::size_t> near = line_near(x, y)) {
    // The arrow shows the way a right drag moves the line.
    cursor =
        doc::is_horizontal(owner_.shown_lines()[*near]) ? "sb_v_double_arrow" : "sb_h_double_arrow";
  } else if (owner_.shown_image() && event_to_image(x, y)) {
    cursor = "crosshair";
  }
  if (root_.eval({widgets_.canvas, "cget", "-cursor"}).str() != cursor) {
    root_.eval({widgets_.canvas, "configure", "-cursor", cursor});
  }
}

void PreviewView::on_escape() {
  if (is_drawing_) {
    cancel_drawing();
    return;
  }
  doc::LineList& lines = owner_.shown_lines();
  if (grabbed_line_ && moving_line_ && *grabbed_line_ < lines.size()) {
    // Put the line back where the drag found it.
    doc::set_line_coordinate(lines[*grabbed_line_], grabbed_origin_);
    render();
  }
  grabbed_line_.reset();
  moving_line_ = false;
  right_pressed_ = false;
  owner_.select_line(std::nullopt);
}

void PreviewView::on_right_press(double x, double y) {
  root_.eval({"focus", widgets_.canvas});
  right_pressed_ = true;
  right_press_x_ = x;
  right_press_y_ = y;
  moving_line_ = false;
  grabbed_line_ = line_near(x, y);
  menu_line_ = grabbed_line_;
  if (grabbed_line_) {
    grabbed_origin_ = doc::line_coordinate(owner_.shown_lines()[*grabbed_line_]);
    owner_.select_line(grabbed_line_);
  }
}

void PreviewView::on_right_motion(double x, double y) {
  update_pointer_readout(x, y);
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  doc::LineList& lines = owner_.shown_lines();
  if (!right_pressed_ || !grabbed_line_ || !image || *grabbed_line_ >= lines.size()) return;
  if (!moving_line_) {
    if (std::hypot(x - right_press_x_, y - right_press_y_) <= kClickSlop) return;
    moving_line_ = true;
  }
  doc::SplitLine& line = lines[*grabbed_line_];
  const bool horizontal = doc::is_horizontal(line);
  const Point at = mapping().to_image(canvas_point(x, y));
  const double size = horizontal ? image->height() : image->width();
  const double wanted = std::clamp(horizontal ? at.y : at.x, 0.0, size);
  doc::set_line_coordinate(line, snapped(line, wanted));
  // Only the moved line's item and the selection follow; the image is not rendered again.
  const Point from = mapping().to_canvas({line.x1, line.y1});
  const Point to = mapping().to_canvas({line.x2, line.y2});
  root_.eval({widgets_.canvas, "coords", "line" + std::to_string(*grabbed_line_), from.x, from.y,
              to.x, to.y});
  if (const auto band = gap_band(line)) {
    root_.eval({widgets_.canvas, "coords", "gap" + std::to_string(*grabbed_line_), band->first.x,
                band->first.y, band->second.x, band->second.y});
  }
  owner_.draw_overlays();
}

void PreviewView::on_right_release(double x, double y, int screen_x, int screen_y) {
  if (!right_pressed_) return;
  right_pressed_ = false;
  const std::optional<std::size_t> grabbed = grabbed_line_;
  grabbed_line_.reset();
  if (!moving_line_) {
    update_pointer_readout(x, y);
    open_menu(screen_x, screen_y);
    return;
  }
  moving_line_ = false;
  doc::LineList& lines = owner_.shown_lines();
  if (!grabbed || *grabbed >= lines.size()) return;
  // The list held the moving line all along; the step starts from where the drag found it.
  const double placed = doc::line_coordinate(lines[*grabbed]);
  doc::set_line_coordinate(lines[*grabbed], grabbed_origin_);
  if (placed == grabbed_origin_) {
    // Back where it began: nothing changed.
    render();
    return;
  }
  owner_.move_line(*grabbed, placed, text::kStepMove);
}

tk::Reply PreviewView::on_line_key(std::string_view key, int state) {
  const std::optional<std::size_t> selected = owner_.selection();
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  const doc::LineList& lines = owner_.shown_lines();
  if (!selected || !image || *selected >= lines.size()) return {};
  const std::size_t index = *selected;
  if (key == "Delete" || key == "BackSpace") {
    owner_.delete_line(index);
    return tk::Reply::stop();
  }
  const doc::SplitLine& line = lines[index];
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
  const double size = horizontal ? image->height() : image->width();
  const double moved = std::clamp(doc::line_coordinate(line) + direction * step, 0.0, size);
  owner_.move_line(index, moved, text::kStepMove);
  return tk::Reply::stop();
}

double PreviewView::snapped(const doc::SplitLine& line, double coordinate) {
  const app::GutterRuns* gutters = owner_.snap_gutters();
  if (!gutters) return coordinate;
  const bool horizontal = doc::is_horizontal(line);
  const double scale = horizontal ? display_scale_y() : display_scale_x();
  return doc::snap_to_run(coordinate, kSnapReach / scale,
                          horizontal ? gutters->rows : gutters->columns);
}

}  // namespace preview
