#include "app/screen_fit.h"

#include <algorithm>
#include <cmath>

namespace app {

double pixel_scale(double tk_scaling) {
  if (!(tk_scaling > 0) || !std::isfinite(tk_scaling)) return 1.0;
  // The toolkit's scaling is pixels per point; 72 points make an inch.
  double dpi = std::round(tk_scaling * 72.0);
  return dpi < 1 ? 1.0 : dpi / 96.0;
}

int scale_px(int pixels, double scale) {
  return static_cast<int>(std::lround(static_cast<double>(pixels) * scale));
}

WindowSizes fit_window(WindowSizes wanted, int area_width, int area_height) {
  WindowSizes fitted = wanted;
  if (area_width > 0) {
    fitted.width = std::min(fitted.width, area_width);
    fitted.min_width = std::min(fitted.min_width, area_width);
  }
  if (area_height > 0) {
    fitted.height = std::min(fitted.height, area_height);
    fitted.min_height = std::min(fitted.min_height, area_height);
  }
  return fitted;
}

}  // namespace app
