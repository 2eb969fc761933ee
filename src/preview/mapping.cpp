#include "preview/mapping.h"

#include <algorithm>
#include <cmath>

namespace preview {
namespace {

// Integer division rounding toward minus infinity, as the centring rule is defined.
int floor_div(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Truncates toward zero and never yields less than one pixel.
int displayed_extent(int extent, double scale) {
  return std::max(1, static_cast<int>(std::trunc(extent * scale)));
}

}  // namespace

Fit fit_image(int canvas_w, int canvas_h, int image_w, int image_h) {
  Fit fit;
  fit.layout_w = std::max(canvas_w, kMinLayoutWidth);
  fit.layout_h = std::max(canvas_h, kMinLayoutHeight);
  const double w = image_w;
  const double h = image_h;
  fit.scale = std::min({fit.layout_w / w, fit.layout_h / h, 1.0});
  fit.display_w = displayed_extent(image_w, fit.scale);
  fit.display_h = displayed_extent(image_h, fit.scale);
  fit.offset_x = std::max(floor_div(fit.layout_w - fit.display_w, 2), 0);
  fit.offset_y = std::max(floor_div(fit.layout_h - fit.display_h, 2), 0);
  fit.scale_x = fit.display_w / w;
  fit.scale_y = fit.display_h / h;
  return fit;
}

bool DisplayMapping::on_image(Point canvas) const {
  const double x = canvas.x - offset_x;
  const double y = canvas.y - offset_y;
  // Written so that a NaN coordinate is rejected too.
  return x >= 0 && y >= 0 && x <= displayed_w && y <= displayed_h;
}

std::optional<Point> DisplayMapping::press(Point canvas) const {
  if (!on_image(canvas)) return std::nullopt;
  return to_image(canvas);
}

}  // namespace preview
