/*
 * Finds the background gutters of an image, turns gutters into split lines and measures the cells
 * that lines cut. find_gutters picks a background range, counts the pixels outside it per row and
 * column and keeps the long enough inner runs; gutter_lines then places a line for each.
 * gutter_split_lines is a separate route that starts from uniform runs found beforehand and needs
 * no settings. cell_sizes works on any line list, through grid_cells.
 */
#include "document/gutter_split.h"

#include <algorithm>
#include <map>
#include <set>

#include "document/grid.h"

namespace doc {
namespace {

std::vector<int> gutters_of(const std::vector<UniformRun>& runs, int extent) {
  std::vector<UniformRun> long_enough;
  for (const UniformRun& run : runs) {
    if (run.length >= kGutterRunLength) long_enough.push_back(run);
  }
  return gutter_middles(long_enough, extent);
}

int most_frequent(const std::map<int, int>& counts) {
  int best = 0, best_count = 0;
  for (const auto& [value, count] : counts) {
    // The map is walked in ascending order and only a higher count replaces the best, so a tie
    // goes to the smaller value: 100 and 101 seen twice each give 100. An empty map gives 0.
    if (count > best_count) {
      best = value;
      best_count = count;
    }
  }
  return best;
}

bool within_two(const std::map<int, int>& counts) {
  // The map's first and last keys are the smallest and largest sizes, so comparing those two
  // covers every pair: 99, 100 and 101 pass, 99 and 102 do not.
  return counts.empty() || counts.rbegin()->first - counts.begin()->first <= 2;
}

}  // namespace

BackgroundRange background_of(const PixelView& pixels, const GutterSettings& settings) {
  switch (settings.background) {
    case GutterBackground::transparent:
      return transparent_range(pixels.channels, settings.tolerance);
    case GutterBackground::colour: {
      std::uint32_t rgb = 0xFFFFFF;
      // The check comes first because std::stoul throws on text it cannot read; a colour that
      // fails it keeps the white set above.
      if (is_hex_colour(settings.colour)) rgb = std::stoul(settings.colour.substr(1), nullptr, 16);
      return colour_range(rgb, pixels.channels, settings.tolerance);
    }
    case GutterBackground::automatic:
      break;
  }
  return edge_background(pixels, settings.tolerance);
}

FoundGutters find_gutters(const PixelView& pixels, const GutterSettings& settings) {
  const StrayCounts strays = count_strays(pixels, background_of(pixels, settings));
  FoundGutters found;
  // A row holds width pixels and a column holds height pixels, so each call gets the other
  // dimension as the length its percentage is taken of.
  found.rows = inner_gutters(strays.rows, pixels.width, settings.stray_percent, settings.min_width);
  found.columns =
      inner_gutters(strays.columns, pixels.height, settings.stray_percent, settings.min_width);
  return found;
}

std::vector<SplitLine> gutter_lines(const FoundGutters& gutters, int width, int height,
                                    GutterPlacement placement, const std::string& color,
                                    int line_width) {
  std::vector<SplitLine> lines;
  auto place = [&](const UniformRun& run, bool across) {
    const bool with_gap = placement == GutterPlacement::gap;
    // A run of 5 starting at 8 gives 10.5 with gap 5, so the neighbouring cells end at 8 and begin
    // at 13, exactly the run's edges. Using the rounded middle, 10, with that gap would shift both
    // by half a pixel.
    const double at = with_gap ? run.first + run.length / 2.0 : double(run.middle());
    SplitLine line = across ? SplitLine{0, at, double(width), at, color, line_width}
                            : SplitLine{at, 0, at, double(height), color, line_width};
    line.gap = with_gap ? run.length : 0;
    lines.push_back(std::move(line));
  };
  for (const UniformRun& run : gutters.rows) place(run, true);
  for (const UniformRun& run : gutters.columns) place(run, false);
  return lines;
}

CellSizes cell_sizes(const std::vector<SplitLine>& lines, int width, int height) {
  CellSizes sizes;
  std::map<int, int> widths, heights;
  std::set<int> rows, columns;
  std::set<std::pair<int, int>> distinct;
  for (const Cell& cell : grid_cells(lines, width, height)) {
    // The casts lose nothing, since the cell sizes are differences of rounded edges.
    const int w = static_cast<int>(cell.width), h = static_cast<int>(cell.height);
    ++widths[w];
    ++heights[h];
    // Cells keep their full-grid indices and empty ones are absent, so the size of this set is the
    // number of rows that have a cell.
    rows.insert(cell.row);
    columns.insert(cell.column);
    distinct.insert({w, h});
  }
  sizes.equal = within_two(widths) && within_two(heights);
  sizes.width = most_frequent(widths);
  sizes.height = most_frequent(heights);
  sizes.columns = static_cast<int>(columns.size());
  sizes.rows = static_cast<int>(rows.size());
  sizes.distinct.assign(distinct.begin(), distinct.end());
  return sizes;
}

std::vector<SplitLine> gutter_split_lines(const std::vector<UniformRun>& row_runs,
                                          const std::vector<UniformRun>& column_runs, int width,
                                          int height, const std::string& color, int line_width) {
  std::vector<SplitLine> lines;
  for (int y : gutters_of(row_runs, height)) {
    lines.push_back({0, double(y), double(width), double(y), color, line_width});
  }
  for (int x : gutters_of(column_runs, width)) {
    lines.push_back({double(x), 0, double(x), double(height), color, line_width});
  }
  return lines;
}

}  // namespace doc
