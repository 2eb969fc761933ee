#pragma once

// Split lines placed in the gutters of an image for the user.

#include <string>
#include <utility>
#include <vector>

#include "document/gutter_settings.h"
#include "document/gutters.h"
#include "document/split_line.h"

namespace doc {

/// One line in the middle of every gutter: every run of at least kGutterRunLength uniform rows
/// (columns) that touches neither image edge gives a horizontal (vertical) line at the run's
/// middle index; horizontal lines first, each in ascending order. Shorter runs, such as those
/// kept for snapping, are passed over. Never fails.
std::vector<SplitLine> gutter_split_lines(const std::vector<UniformRun>& row_runs,
                                          const std::vector<UniformRun>& column_runs, int width,
                                          int height, const std::string& color, int line_width);

/// The gutters between content of an image, found with the settings (placement aside).
struct FoundGutters {
  std::vector<UniformRun> rows;
  std::vector<UniformRun> columns;
};

/// The background range the settings ask for on these pixels; an unreadable colour counts as
/// white. Never fails.
BackgroundRange background_of(const PixelView& pixels, const GutterSettings& settings);

/// Finds the gutters: runs of at least settings.min_width rows (columns) of the background, with
/// at most settings.stray_percent of their pixels outside it, touching neither image edge.
/// Never fails.
FoundGutters find_gutters(const PixelView& pixels, const GutterSettings& settings);

/// One line per gutter, horizontal lines first, each in ascending order: in the middle (first
/// index plus half the length, rounded down) with gap 0, or, with GutterPlacement::gap, at
/// first + length / 2 with the gutter's length as its gap, so the cells are the content alone.
/// Never fails.
std::vector<SplitLine> gutter_lines(const FoundGutters& gutters, int width, int height,
                                    GutterPlacement placement, const std::string& color,
                                    int line_width);

/// The sizes of an image's cells: whether every cell's width (height) lies within 2 pixels of
/// every other's, the most frequent width and height (the smaller of a tie), the numbers of
/// non-empty columns and rows, and the distinct sizes in ascending order.
struct CellSizes {
  bool equal = true;
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
  std::vector<std::pair<int, int>> distinct;
};

/// The cell sizes of the grid the lines cut (empty cells skipped). Never fails.
CellSizes cell_sizes(const std::vector<SplitLine>& lines, int width, int height);

}  // namespace doc
