#pragma once

#include <string>

namespace preview {

/// One split line in image pixel coordinates. A horizontal line at height y is (0, y, width, y),
/// a vertical line at x is (x, 0, x, height); colour and width only matter to the preview.
struct SplitLine {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  std::string color;  // "#RRGGBB"
  int width = 1;      // screen pixels
};

}  // namespace preview
