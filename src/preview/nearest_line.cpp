#include "preview/nearest_line.h"

#include <cmath>

namespace preview {

std::optional<std::size_t> nearest_line(const std::vector<doc::SplitLine>& lines, Point canvas,
                                        const DisplayMapping& mapping, double reach) {
  std::optional<std::size_t> best;
  double best_distance = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const doc::SplitLine& line = lines[i];
    const Point on_canvas = mapping.to_canvas({line.x1, line.y1});
    double distance;
    if (doc::is_horizontal(line)) {
      distance = std::abs(canvas.y - on_canvas.y);
    } else if (doc::is_vertical(line)) {
      distance = std::abs(canvas.x - on_canvas.x);
    } else {
      continue;
    }
    // Written so that NaN never counts as in reach; "<=" lets a later line win a tie.
    if (!(distance <= reach)) continue;
    if (!best || distance <= best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace preview
