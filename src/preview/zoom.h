#pragma once

// Zooming and panning the preview. A view is the display mapping plus what it was made from;
// every function returns a new view and keeps the mapping's rule canvas = offset + image x
// scale, with canvas coordinates as the canvas widget has them (scroll position added).

#include "preview/mapping.h"

namespace preview {

inline constexpr double kMaxZoom = 16.0;
inline constexpr double kZoomStep = 1.25;

struct ZoomView {
  int image_w = 1;
  int image_h = 1;
  int canvas_w = 1;  // the visible window of the canvas
  int canvas_h = 1;
  double scale = 1.0;  // the requested zoom; the mapping's per-axis scales come from it
  bool fitted = true;  // the fit view, which follows the canvas size
  int scroll_x = 0;    // canvas coordinate at the window's left edge
  int scroll_y = 0;    // canvas coordinate at the window's top edge
  DisplayMapping mapping;
};

/// The scroll region: the canvas area the scrollbars cover, from (0, 0).
struct Region {
  int width = 0;
  int height = 0;
};

/// Whole image pixels [x, x + width) x [y, y + height).
struct ImageRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

/// The fit view (the default after every paging and import): exactly fit_image's placement.
ZoomView fit_view(int image_w, int image_h, int canvas_w, int canvas_h);

/// The smallest zoom: the fit scale, which is never above 1:1.
double min_zoom(const ZoomView& view);

/// Zoomed by factor (clamped to min_zoom .. kMaxZoom) around a window point (canvas point minus
/// scroll); reaching min_zoom gives the fit view. Per axis: while the zoomed image fits the window
/// it is centred; once it is larger, the image point under the window point stays under it, as far
/// as the image's edges allow (the view never scrolls past them).
ZoomView zoom_at(const ZoomView& view, double factor, Point window);

/// Zoomed by factor around the middle of the window.
ZoomView zoom_centre(const ZoomView& view, double factor);

/// The image at 1:1, the image point at the window's middle kept there.
ZoomView actual_size(const ZoomView& view);

/// The image's width fitted to the window (never past kMaxZoom), its top at the window's top,
/// so a tall strip scrolls vertically; the fit view when the whole image fits that wide already.
ZoomView fit_width(const ZoomView& view);

/// The same view over a window of another size: the fit view is fitted again; a zoomed view
/// keeps its zoom and the image point at the window's middle.
ZoomView resize(const ZoomView& view, int canvas_w, int canvas_h);

/// Scrolled by (dx, dy) canvas pixels, within the scroll region.
ZoomView pan(const ZoomView& view, int dx, int dy);

/// Scrolled so the window's left (top) edge is at the given canvas coordinate, within the
/// scroll region.
ZoomView scroll_to(const ZoomView& view, int scroll_x, int scroll_y);

/// The scroll region of a view: the window, or the rendered image with its offsets when larger.
Region scroll_region(const ZoomView& view);

/// The image pixels that show in the window, grown by margin canvas pixels on every side and
/// kept inside the image: what rendering has to resample. Empty when nothing shows.
ImageRect visible_image_rect(const ZoomView& view, int margin);

}  // namespace preview
