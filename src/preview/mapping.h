#pragma once

#include <optional>
#include <utility>

namespace preview {

/// The smallest area an image is fitted into; a smaller canvas scrolls over the rest.
inline constexpr int kMinLayoutWidth = 600;
inline constexpr int kMinLayoutHeight = 500;

/// How an image sits in the preview: the layout area, the shrink factor, the rendered size, its
/// top-left corner on the canvas and the per-axis scales that the rendered size really gives.
struct Fit {
  int layout_w = 0;
  int layout_h = 0;
  double scale = 1.0;
  int display_w = 1;
  int display_h = 1;
  int offset_x = 0;
  int offset_y = 0;
  double scale_x = 1.0;
  double scale_y = 1.0;
};

/// Fits an image_w x image_h image (both >= 1) into a canvas reported as canvas_w x canvas_h:
/// shrunk to fit but never enlarged, truncated to whole pixels (at least 1), centred.
Fit fit_image(int canvas_w, int canvas_h, int image_w, int image_h);

/// A point in image or canvas coordinates.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

/// Where the rendered image sits on the canvas: per axis, canvas = offset + image x scale. The
/// one truth for drawing lines, mapping presses and anything else that crosses between the two.
struct DisplayMapping {
  int offset_x = 0;
  int offset_y = 0;
  double scale_x = 1.0;
  double scale_y = 1.0;
  /// The rendered image's size in canvas pixels.
  int displayed_w = 0;
  int displayed_h = 0;

  Point to_canvas(Point image) const {
    return {offset_x + image.x * scale_x, offset_y + image.y * scale_y};
  }
  Point to_image(Point canvas) const {
    return {(canvas.x - offset_x) / scale_x, (canvas.y - offset_y) / scale_y};
  }
  /// Whether a canvas point lies on the rendered image (its far edges count inside; NaN never).
  bool on_image(Point canvas) const;
  /// The image point under a canvas point (scroll position already added), or no value when the
  /// point is off the rendered image.
  std::optional<Point> press(Point canvas) const;
};

}  // namespace preview
