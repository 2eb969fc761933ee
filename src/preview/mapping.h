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

/// Maps a canvas point (scroll position already added) to image coordinates through the given
/// mapping; no value when the point lies outside the rendered image (its far edges count inside).
std::optional<std::pair<double, double>> map_press(double canvas_x, double canvas_y, int offset_x,
                                                   int offset_y, int displayed_w, int displayed_h,
                                                   double scale_x, double scale_y);

}  // namespace preview
