/*
 * Turns split lines into the pixel rectangles of an image's tiles. Lines starting at the left edge
 * give row boundaries, lines starting at the top edge give column boundaries, and both lists get
 * the image's own edges added. grid_cells pairs neighbouring boundaries and rounds them to whole
 * pixels; the remaining functions build file and folder names from plain strings.
 */
#include "export/grid.h"

#include <algorithm>
#include <cmath>

#include "base/path_parts.h"
#include "base/unicode_trim.h"

namespace exporting {

namespace {

// n cuts give n + 2 boundaries and so n + 1 strips; a repeated cut stays in and yields an empty
// strip.
std::vector<double> boundaries(std::vector<double> cuts, double far_edge) {
  // NaN sorts last instead of breaking the ordering; its cells come out empty.
  std::sort(cuts.begin(), cuts.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  cuts.insert(cuts.begin(), 0.0);
  cuts.push_back(far_edge);
  return cuts;
}

}  // namespace

std::vector<double> row_boundaries(const std::vector<preview::SplitLine>& lines, int height) {
  std::vector<double> cuts;
  for (const auto& line : lines) {
    // Only a line that starts exactly at x 0 and runs rightwards counts; y1 alone gives the cut,
    // and y2 is not read.
    if (line.x1 == 0 && line.x2 > 0) cuts.push_back(line.y1);
  }
  return boundaries(std::move(cuts), height);
}

std::vector<double> column_boundaries(const std::vector<preview::SplitLine>& lines, int width) {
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

std::vector<Cell> grid_cells(const std::vector<preview::SplitLine>& lines, int width, int height) {
  const std::vector<double> rows = row_boundaries(lines, height);
  const std::vector<double> columns = column_boundaries(lines, width);
  std::vector<Cell> cells;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    for (std::size_t j = 0; j + 1 < columns.size(); ++j) {
      Cell cell;
      // Indices count strips before empty cells are dropped, so they can have gaps: cuts 50 and 50
      // in a width of 100 leave columns 0 and 2.
      cell.row = static_cast<int>(i);
      cell.column = static_cast<int>(j);
      cell.left = columns[j];
      cell.top = rows[i];
      cell.right = columns[j + 1];
      cell.bottom = rows[i + 1];
      cell.x = round_edge(cell.left);
      cell.y = round_edge(cell.top);
      // Taken between rounded edges, not by rounding the width, so neighbours neither overlap nor
      // leave a gap: edges 0, 33.3, 66.7 and 100 give widths 33, 34 and 33.
      cell.width = round_edge(cell.right) - cell.x;
      cell.height = round_edge(cell.bottom) - cell.y;
      // Written as a negation so that a NaN coordinate also counts as empty.
      if (!(cell.width > 0 && cell.height > 0)) continue;
      cells.push_back(cell);
    }
  }
  return cells;
}

std::string file_stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

std::string tile_file_name(std::string_view stem, int row, int column) {
  return std::string(stem) + "_split_" + std::to_string(row) + "_" + std::to_string(column) +
         ".png";
}

std::string result_folder_name(std::string_view stem, int occurrence) {
  std::string name = "split_results_" + std::string(stem);
  // Occurrence 1 stays bare; occurrence 2 of the stem a gives split_results_a_2.
  if (occurrence > 1) name += "_" + std::to_string(occurrence);
  return name;
}

std::string output_base(std::string_view output_dir_text, std::string_view image_path,
                        base::PathStyle style) {
  std::string base = base::trim_unicode_space(output_dir_text);
  if (!base.empty()) return base;
  base = base::dir_name(image_path, style);
  return base.empty() ? std::string(".") : base;
}

}  // namespace exporting
