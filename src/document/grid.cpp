#include "document/grid.h"

#include <algorithm>
#include <cmath>

namespace doc {

namespace {

std::vector<double> boundaries(std::vector<double> cuts, double far_edge) {
  // NaN sorts last instead of breaking the ordering; its cells come out empty.
  std::sort(cuts.begin(), cuts.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  cuts.insert(cuts.begin(), 0.0);
  cuts.push_back(far_edge);
  return cuts;
}

}  // namespace

std::vector<double> row_boundaries(const std::vector<SplitLine>& lines, int height) {
  std::vector<double> cuts;
  for (const auto& line : lines) {
    if (line.x1 == 0 && line.x2 > 0) cuts.push_back(line.y1);
  }
  return boundaries(std::move(cuts), height);
}

std::vector<double> column_boundaries(const std::vector<SplitLine>& lines, int width) {
  std::vector<double> cuts;
  for (const auto& line : lines) {
    if (line.y1 == 0 && line.y2 > 0) cuts.push_back(line.x1);
  }
  return boundaries(std::move(cuts), width);
}

double round_edge(double value) {
  // Halves go to the even neighbour (the default rounding mode), the same rule as the crop, so
  // that adjacent tiles share their edge.
  return std::nearbyint(value);
}

std::vector<Cell> grid_cells(const std::vector<SplitLine>& lines, int width, int height) {
  const std::vector<double> rows = row_boundaries(lines, height);
  const std::vector<double> columns = column_boundaries(lines, width);
  std::vector<Cell> cells;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    for (std::size_t j = 0; j + 1 < columns.size(); ++j) {
      Cell cell;
      cell.row = static_cast<int>(i);
      cell.column = static_cast<int>(j);
      cell.left = columns[j];
      cell.top = rows[i];
      cell.right = columns[j + 1];
      cell.bottom = rows[i + 1];
      cell.x = round_edge(cell.left);
      cell.y = round_edge(cell.top);
      cell.width = round_edge(cell.right) - cell.x;
      cell.height = round_edge(cell.bottom) - cell.y;
      // Written as a negation so that a NaN coordinate also counts as empty.
      if (!(cell.width > 0 && cell.height > 0)) continue;
      cells.push_back(cell);
    }
  }
  return cells;
}

}  // namespace doc
