#include "app/wheel.h"

#include <algorithm>
#include <cstdlib>

namespace app {

WheelStep wheel_step(bool is_linux, int button, int delta) {
  if (is_linux) {
    if (button == 4) return {-1, true};
    if (button == 5) return {1, true};
    return {0, true};
  }
  if (delta == 0) return {0, false};
  // Widened so that the most negative delta has a magnitude.
  const long long magnitude = std::llabs(static_cast<long long>(delta));
  const int units = static_cast<int>(std::max(1LL, magnitude / 120));
  return {delta < 0 ? units : -units, true};
}

}  // namespace app
