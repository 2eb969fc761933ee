#include "preview/checkerboard.h"

#include <cstddef>

namespace preview {

std::uint8_t checker_grey(int x, int y) {
  // Floor division, so that squares left of or above the origin keep their size.
  auto square = [](int v) { return v >= 0 ? v / kCheckerSquare : (v + 1) / kCheckerSquare - 1; };
  return ((square(x) + square(y)) & 1) ? kCheckerDark : kCheckerLight;
}

void over_checkerboard(std::uint8_t* rgba, int width, int height, int origin_x, int origin_y) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rgba + static_cast<std::ptrdiff_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + x * 4;
      const unsigned alpha = p[3];
      if (alpha == 255) continue;
      const unsigned back = checker_grey(origin_x + x, origin_y + y);
      for (int c = 0; c < 3; ++c) {
        // Rounded to nearest: (a*f + (255-a)*b + 127) / 255.
        p[c] = static_cast<std::uint8_t>((alpha * p[c] + (255 - alpha) * back + 127) / 255);
      }
      p[3] = 255;
    }
  }
}

}  // namespace preview
