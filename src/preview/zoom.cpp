/*
 * Works out zoom, fit and scroll as pure arithmetic on view values, without touching the canvas.
 * The zoom functions and the resizing of a zoomed view pair an image point with a window point and
 * pass both to one shared helper, which either falls back to the fit view or rebuilds mapping and
 * scroll one axis at a time. Scrolling changes only the scroll position, limited by the scroll
 * region. Image points are found through the stored scroll, so a caller must bring that up to date
 * with the widget before zooming.
 */
#include "preview/zoom.h"

#include <algorithm>
#include <cmath>

namespace preview {
namespace {

// At least one pixel: 3 pixels at scale 0.1 round to 0, which would make the axis scale zero and
// the mapping impossible to invert.
int rendered_extent(int extent, double scale) {
  return std::max(1, static_cast<int>(std::lround(extent * scale)));
}

// One axis of a zoomed view: centred while it fits the window, otherwise at the canvas origin
// with the scroll chosen so that image coordinate `anchor` sits at window coordinate `at`.
struct Axis {
  int offset = 0;
  int scroll = 0;
};

Axis place(int rendered, int window, double axis_scale, double anchor, double at) {
  Axis axis;
  if (rendered <= window) {
    axis.offset = (window - rendered) / 2;
    return axis;
  }
  // With rendered 2000, window 800, scale 2, anchor 500 and at 400, this wants scroll 600, within
  // 0..1200. Anchor 100 wants -200 and gets 0, so there the image's edge wins over the anchor.
  const double wanted = anchor * axis_scale - at;
  const double clamped = std::clamp(wanted, 0.0, static_cast<double>(rendered - window));
  axis.scroll = static_cast<int>(std::lround(clamped));
  return axis;
}

// The view at the given zoom with image point `anchor` at window point `at`.
ZoomView zoomed(const ZoomView& view, double scale, Point anchor, Point at) {
  // All the way out is the fit view itself, which then follows the window again.
  const double smallest = min_zoom(view);
  // Written as a negation so that a NaN scale also ends in the fit view.
  if (!(scale > smallest))
    return fit_view(view.image_w, view.image_h, view.canvas_w, view.canvas_h);
  ZoomView out = view;
  out.fitted = false;
  out.scale = std::min(scale, kMaxZoom);
  DisplayMapping& m = out.mapping;
  m.displayed_w = rendered_extent(view.image_w, out.scale);
  m.displayed_h = rendered_extent(view.image_h, out.scale);
  // Taken from the rounded size, so the image's far edge lands exactly on the displayed extent:
  // 333 pixels at 0.5 give 167, hence 167/333. The requested scale stays unrounded, so repeated
  // steps don't gather rounding errors.
  m.scale_x = static_cast<double>(m.displayed_w) / view.image_w;
  m.scale_y = static_cast<double>(m.displayed_h) / view.image_h;
  const Axis x = place(m.displayed_w, view.canvas_w, m.scale_x, anchor.x, at.x);
  const Axis y = place(m.displayed_h, view.canvas_h, m.scale_y, anchor.y, at.y);
  m.offset_x = x.offset;
  m.offset_y = y.offset;
  out.scroll_x = x.scroll;
  out.scroll_y = y.scroll;
  return out;
}

Point window_centre(const ZoomView& view) { return {view.canvas_w / 2.0, view.canvas_h / 2.0}; }

Point image_under(const ZoomView& view, Point window) {
  return view.mapping.to_image({window.x + view.scroll_x, window.y + view.scroll_y});
}

}  // namespace

ZoomView fit_view(int image_w, int image_h, int canvas_w, int canvas_h) {
  ZoomView view;
  view.image_w = std::max(image_w, 1);
  view.image_h = std::max(image_h, 1);
  view.canvas_w = std::max(canvas_w, 1);
  view.canvas_h = std::max(canvas_h, 1);
  const Fit fit = fit_image(view.canvas_w, view.canvas_h, view.image_w, view.image_h);
  view.scale = fit.scale;
  view.fitted = true;
  // Filled by position: offsets, scales, then sizes must follow the field order of DisplayMapping.
  view.mapping = {fit.offset_x, fit.offset_y,  fit.scale_x,
                  fit.scale_y,  fit.display_w, fit.display_h};
  return view;
}

double min_zoom(const ZoomView& view) {
  return fit_image(view.canvas_w, view.canvas_h, view.image_w, view.image_h).scale;
}

ZoomView zoom_at(const ZoomView& view, double factor, Point window) {
  return zoomed(view, view.scale * factor, image_under(view, window), window);
}

ZoomView zoom_centre(const ZoomView& view, double factor) {
  return zoom_at(view, factor, window_centre(view));
}

ZoomView actual_size(const ZoomView& view) {
  const Point centre = window_centre(view);
  return zoomed(view, 1.0, image_under(view, centre), centre);
}

ZoomView fit_width(const ZoomView& view) {
  const double scale = std::min(kMaxZoom, static_cast<double>(view.canvas_w) / view.image_w);
  // Middle goes to middle and top to top. An image 20 wide in a window of 1000 stops at scale 16,
  // 320 wide, and is centred at offset 340.
  return zoomed(view, scale, {view.image_w / 2.0, 0.0}, {view.canvas_w / 2.0, 0.0});
}

ZoomView resize(const ZoomView& view, int canvas_w, int canvas_h) {
  if (view.fitted) return fit_view(view.image_w, view.image_h, canvas_w, canvas_h);
  // Read from the old view, before the new window size moves the middle. If the kept scale is no
  // longer above the new window's smallest zoom, the result is the fit view.
  const Point anchor = image_under(view, window_centre(view));
  ZoomView sized = view;
  sized.canvas_w = std::max(canvas_w, 1);
  sized.canvas_h = std::max(canvas_h, 1);
  return zoomed(sized, view.scale, anchor, window_centre(sized));
}

Region scroll_region(const ZoomView& view) {
  const DisplayMapping& m = view.mapping;
  Region r;
  r.width = std::max(view.canvas_w, m.offset_x + m.displayed_w);
  r.height = std::max(view.canvas_h, m.offset_y + m.displayed_h);
  if (view.fitted) {
    // The fit view lays the image out in at least the minimum layout area.
    r.width = std::max(r.width, kMinLayoutWidth);
    r.height = std::max(r.height, kMinLayoutHeight);
  }
  return r;
}

ZoomView scroll_to(const ZoomView& view, int scroll_x, int scroll_y) {
  const Region r = scroll_region(view);
  ZoomView out = view;
  out.scroll_x = std::clamp(scroll_x, 0, std::max(0, r.width - view.canvas_w));
  out.scroll_y = std::clamp(scroll_y, 0, std::max(0, r.height - view.canvas_h));
  return out;
}

ZoomView pan(const ZoomView& view, int dx, int dy) {
  return scroll_to(view, view.scroll_x + dx, view.scroll_y + dy);
}

ImageRect visible_image_rect(const ZoomView& view, int margin) {
  const DisplayMapping& m = view.mapping;
  const Point top_left = m.to_image(
      {static_cast<double>(view.scroll_x - margin), static_cast<double>(view.scroll_y - margin)});
  const Point bottom_right =
      m.to_image({static_cast<double>(view.scroll_x + view.canvas_w + margin),
                  static_cast<double>(view.scroll_y + view.canvas_h + margin)});
  // Rounded outwards so that partly visible pixels count: at scale 4, offset 0, scroll 10, window
  // 100 and no margin, 2.5..27.5 becomes 2..28. Clamping before the cast keeps the value within
  // int range.
  const int x0 = static_cast<int>(std::clamp(std::floor(top_left.x), 0.0, double(view.image_w)));
  const int y0 = static_cast<int>(std::clamp(std::floor(top_left.y), 0.0, double(view.image_h)));
  const int x1 = static_cast<int>(std::clamp(std::ceil(bottom_right.x), 0.0, double(view.image_w)));
  const int y1 = static_cast<int>(std::clamp(std::ceil(bottom_right.y), 0.0, double(view.image_h)));
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace preview
