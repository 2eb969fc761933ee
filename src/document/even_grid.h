#pragma once

// Lines made for the user rather than placed by hand: even grids, tile grids, lines carried over
// to an image of another size; and what the export will make of a line list.

#include <string>
#include <vector>

#include "document/gutters.h"
#include "document/split_line.h"

namespace doc {

/// rows - 1 horizontal lines at k * height / rows and columns - 1 vertical lines at
/// k * width / columns (each computed from k, never accumulated), horizontal ones first. Counts
/// below 1 count as 1. Never fails.
std::vector<doc::SplitLine> even_grid_lines(int width, int height, int rows, int columns,
                                            const std::string& color, int line_width);

/// Horizontal lines at k * tile_h for every k >= 1 with k * tile_h < height, then vertical ones
/// at k * tile_w below width; the last tile is the smaller one. Sizes below 1 give no lines.
/// Never fails.
std::vector<doc::SplitLine> tile_grid_lines(int width, int height, int tile_w, int tile_h,
                                            const std::string& color, int line_width);

/// Where a sprite sheet's cells lie along one axis: cells of size tile start at offset and
/// repeat with spacing between them.
struct SpriteAxis {
  int tile = 1;
  int offset = 0;
  int spacing = 0;
};

/// The lines of a sprite grid: a line in the middle of the offset with the offset as gap (its
/// empty cell is skipped), then after every cell that ends inside the image a line in the middle
/// of the spacing with the spacing as gap (cut off at the image's edge); horizontal lines first.
/// With offset and spacing 0 the lines of tile_grid_lines. Sizes below 1 give no lines of that
/// axis. Never fails.
std::vector<doc::SplitLine> sprite_grid_lines(int width, int height, SpriteAxis across,
                                              SpriteAxis down, const std::string& color,
                                              int line_width);

/// Where pages of a size cut an extent: each cut page pixels after the previous one (the first
/// after 0), moved to the middle of the nearest gutter (first index plus half its length) whose
/// nearest index lies within reach of it, or left where it is when none does; a cut that would
/// not move forward stays at its target. Cuts stop before the extent. Page sizes below 1 give
/// none. Never fails.
std::vector<int> page_cuts(int extent, int page, int reach, const std::vector<UniformRun>& gutters);

/// What the export makes of a line list: row and column bands of non-zero size after its
/// rounding, and the tiles it writes (empty cells skipped).
struct ExportSummary {
  int rows = 0;
  int columns = 0;
  int tiles = 0;
  friend bool operator==(const ExportSummary&, const ExportSummary&) = default;
};

/// The export summary of an image's lines, by the export's own grid rules. Never fails.
ExportSummary export_summary(const std::vector<doc::SplitLine>& lines, int width, int height);

/// Lines of a from_w x from_h image carried over to a to_w x to_h image: a coordinate is kept
/// when both images have the same size along its axis, scaled by the ratio of the sizes
/// otherwise; a horizontal line becomes (0, y, to_w, y), a vertical one (x, 0, x, to_h); its gap
/// is carried like its position; colour and width kept. Never fails.
std::vector<doc::SplitLine> scale_lines(const std::vector<doc::SplitLine>& lines, int from_w,
                                        int from_h, int to_w, int to_h);

}  // namespace doc
