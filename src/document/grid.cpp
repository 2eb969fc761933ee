#include "document/grid.h"

#include <algorithm>
#include <cmath>

namespace doc {

namespace {

// NaN sorts last instead of breaking the ordering; its cells come out empty.
bool before(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

std::vector<double> boundaries(std::vector<double> cuts, double far_edge) {
  std::sort(cuts.begin(), cuts.end(), before);
  cuts.insert(cuts.begin(), 0.0);
  cuts.push_back(far_edge);
  return cuts;
}

struct Cut {
  double at;
  double gap;
};

std::vector<Band> bands(std::vector<Cut> cuts, double far_edge) {
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const Cut& a, const Cut& b) { return before(a.at, b.at); });
  std::vector<Band> out;
  out.reserve(cuts.size() + 1);
  double begin = 0;
  for (const Cut& cut : cuts) {
    // A negative or NaN gap cuts like none.
    const double half = cut.gap > 0 ? cut.gap / 2 : 0;
    out.push_back({begin, cut.at - half});
    begin = cut.at + half;
  }
  out.push_back({begin, far_edge});
  return out;
}

}  // namespace

std::vector<Band> row_bands(const std::vector<SplitLine>& lines, int height) {
  std::vector<Cut> cuts;
  for (const auto& line : lines) {
    if (is_horizontal(line)) cuts.push_back({line.y1, line.gap});
  }
  return bands(std::move(cuts), height);
}

std::vector<Band> column_bands(const std::vector<SplitLine>& lines, int width) {
  std::vector<Cut> cuts;
  for (const auto& line : lines) {
    if (is_vertical(line)) cuts.push_back({line.x1, line.gap});
  }
  return bands(std::move(cuts), width);
}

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
  const std::vector<Band> rows = row_bands(lines, height);
  const std::vector<Band> columns = column_bands(lines, width);
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      Cell cell;
      cell.row = static_cast<int>(i);
      cell.column = static_cast<int>(j);
      cell.left = columns[j].begin;
      cell.top = rows[i].begin;
      cell.right = columns[j].end;
      cell.bottom = rows[i].end;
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
