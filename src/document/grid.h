#pragma once

// Where the cells of an image's grid lie: the lines' boundaries, rounded the way every tile is
// cut. No file system, no image library.

#include <vector>

#include "document/split_line.h"

namespace doc {

/// 0, the y1 of every horizontal line (x1 == 0 and x2 > 0) in ascending order with duplicates
/// kept, then the height. Never fails.
std::vector<double> row_boundaries(const std::vector<SplitLine>& lines, int height);

/// 0, the x1 of every vertical line (y1 == 0 and y2 > 0) in ascending order with duplicates
/// kept, then the width. Never fails.
std::vector<double> column_boundaries(const std::vector<SplitLine>& lines, int width);

/// Where the bands between the lines of one axis begin and end: the lines sorted by position,
/// a line with gap g at p ends the band before it at p - g/2 and begins the next at p + g/2;
/// the first band begins at 0 and the last ends at far_edge. Unrounded.
struct Band {
  double begin = 0;
  double end = 0;
};

/// The bands of the horizontal lines (down to height). Never fails.
std::vector<Band> row_bands(const std::vector<SplitLine>& lines, int height);

/// The bands of the vertical lines (across to width). Never fails.
std::vector<Band> column_bands(const std::vector<SplitLine>& lines, int width);

/// A boundary made a whole pixel: nearest integer, halves to the even neighbour (100.5 -> 100,
/// 199.5 -> 200). Never fails.
double round_edge(double value);

/// One cell of an image's grid: its place in the full grid, its box as the boundaries give it,
/// and that box with rounded edges.
struct Cell {
  int row = 0;
  int column = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double x = 0;  // rounded left edge
  double y = 0;  // rounded top edge
  double width = 0;
  double height = 0;
};

/// The non-empty cells of the grid the lines' bands make, row by row from the top, each row from
/// the left; a cell whose rounded width or height is 0 or less is left out, the others keep the
/// indices of the full grid. Cells may reach outside the image if lines do. Never fails.
std::vector<Cell> grid_cells(const std::vector<SplitLine>& lines, int width, int height);

}  // namespace doc
