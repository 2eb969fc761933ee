#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace doc {

/// One split line in image pixel coordinates. A horizontal line at height y is (0, y, width, y),
/// a vertical line at x is (x, 0, x, height); colour and width only matter to the preview.
struct SplitLine {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  std::string color;  // "#RRGGBB"
  int width = 1;      // screen pixels
  double gap = 0;     // image pixels around the line that belong to no tile
};

/// The largest gap a line may be given by hand.
inline constexpr int kMaxLineGap = 10000;

/// Whether a line cuts across (0, y, width, y), the rule the export uses too.
inline bool is_horizontal(const SplitLine& line) { return line.x1 == 0 && line.x2 > 0; }

/// Whether a line cuts down (x, 0, x, height), the rule the export uses too.
inline bool is_vertical(const SplitLine& line) { return line.y1 == 0 && line.y2 > 0; }

/// The coordinate of a line along its axis: y of a horizontal line, x of a vertical one.
inline double line_coordinate(const SplitLine& line) {
  return is_horizontal(line) ? line.y1 : line.x1;
}

/// Moves a line along its axis to coordinate.
inline void set_line_coordinate(SplitLine& line, double coordinate) {
  if (is_horizontal(line)) {
    line.y1 = line.y2 = coordinate;
  } else {
    line.x1 = line.x2 = coordinate;
  }
}

/// Whether two line lists cut an image the same way: the same coordinates and gaps in the same
/// order (colour and width only matter to the preview).
inline bool same_cuts(const std::vector<SplitLine>& a, const std::vector<SplitLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2 ||
        a[i].gap != b[i].gap) {
      return false;
    }
  }
  return true;
}

}  // namespace doc
