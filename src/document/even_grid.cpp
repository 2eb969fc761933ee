/*
 * Computes split lines from grid counts, tile sizes, sprite layouts and page lengths, carries
 * lines over to another image size, and counts what a line list cuts. The line makers treat each
 * axis by itself and append horizontal lines before vertical ones. Line positions stay unrounded
 * here; export_summary gets its counts through round_edge and grid_cells, so they follow the same
 * rounding as the grid itself. No state is kept between calls.
 */
#include "document/even_grid.h"

#include <algorithm>

#include "document/grid.h"
#include "document/split_line.h"

namespace doc {
namespace {

doc::SplitLine across(double y, int width, const std::string& color, int line_width) {
  return {0.0, y, static_cast<double>(width), y, color, line_width};
}

doc::SplitLine down(double x, int height, const std::string& color, int line_width) {
  return {x, 0.0, x, static_cast<double>(height), color, line_width};
}

// Bands between consecutive boundaries that keep a size after rounding.
int sized(const std::vector<Band>& bands) {
  int count = 0;
  for (const Band& band : bands) {
    // The edges are rounded before the subtraction, as in grid_cells: a band from 10.6 to 11.4
    // becomes 11 to 11 and is not counted. Overlapping gaps can make a size negative, which fails
    // the test too.
    const double size = round_edge(band.end) - round_edge(band.begin);
    if (size > 0) ++count;
  }
  return count;
}

// Equal sizes return the value untouched, free of rounding error. Otherwise 50 carried from 100 to
// 300 gives 50 * 300 / 100 = 150, with the product formed in double so that it cannot overflow an
// int.
double carried(double value, int from, int to) { return from == to ? value : value * to / from; }

}  // namespace

std::vector<doc::SplitLine> even_grid_lines(int width, int height, int rows, int columns,
                                            const std::string& color, int line_width) {
  std::vector<doc::SplitLine> lines;
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  for (int k = 1; k < rows; ++k) {
    lines.push_back(across(static_cast<double>(k) * height / rows, width, color, line_width));
  }
  for (int k = 1; k < columns; ++k) {
    lines.push_back(down(static_cast<double>(k) * width / columns, height, color, line_width));
  }
  return lines;
}

std::vector<doc::SplitLine> tile_grid_lines(int width, int height, int tile_w, int tile_h,
                                            const std::string& color, int line_width) {
  std::vector<doc::SplitLine> lines;
  if (tile_h >= 1) {
    // The counter is wider than int so that the step past height cannot overflow. The strict
    // comparison keeps a line off the far edge: height 200 with tile_h 100 gives a single line, at
    // 100.
    for (long long y = tile_h; y < height; y += tile_h) {
      lines.push_back(across(static_cast<double>(y), width, color, line_width));
    }
  }
  if (tile_w >= 1) {
    for (long long x = tile_w; x < width; x += tile_w) {
      lines.push_back(down(static_cast<double>(x), height, color, line_width));
    }
  }
  return lines;
}

namespace {

// The cuts of one sprite axis as (position, gap) pairs.
std::vector<std::pair<double, double>> sprite_cuts(int extent, const SpriteAxis& axis) {
  std::vector<std::pair<double, double>> cuts;
  if (axis.tile < 1 || extent < 1) return cuts;
  const long long offset = std::max(0, axis.offset);
  const long long spacing = std::max(0, axis.spacing);
  // An offset of 10 becomes a cut at 5 with gap 10: the band before it runs from 0 to 0 and the
  // next begins at 10. An offset beyond the extent is cut down to it, which leaves no cell on this
  // axis.
  if (offset > 0)
    cuts.push_back(
        {std::min<long long>(offset, extent) / 2.0, double(std::min<long long>(offset, extent))});
  // With extent 100, tile 30, offset 10 and spacing 5, cells end at 40 and 75, giving cuts at 42.5
  // and 77.5 with gap 5. The next end, 110, stops the loop, and the last cell runs from 80 to 100.
  for (long long end = offset + axis.tile; end < extent; end += axis.tile + spacing) {
    const long long next = std::min<long long>(end + spacing, extent);
    cuts.push_back({(end + next) / 2.0, double(next - end)});
  }
  return cuts;
}

}  // namespace

std::vector<doc::SplitLine> sprite_grid_lines(int width, int height, SpriteAxis across,
                                              SpriteAxis down, const std::string& color,
                                              int line_width) {
  std::vector<doc::SplitLine> lines;
  for (const auto& [at, gap] : sprite_cuts(height, down)) {
    // The parameters across and down hide the helper functions of those names, so the lines are
    // built in place, with their gap.
    lines.push_back(doc::SplitLine{0, at, double(width), at, color, line_width, gap});
  }
  for (const auto& [at, gap] : sprite_cuts(width, across)) {
    lines.push_back(doc::SplitLine{at, 0, at, double(height), color, line_width, gap});
  }
  return lines;
}

std::vector<int> page_cuts(int extent, int page, int reach,
                           const std::vector<UniformRun>& gutters) {
  std::vector<int> cuts;
  if (page < 1) return cuts;
  long long previous = 0;
  while (previous + page < extent) {
    const long long target = previous + page;
    const UniformRun* best = nullptr;
    long long best_distance = 0;
    for (const UniformRun& run : gutters) {
      // The index of the run closest to the target, which is the target itself when it lies inside
      // the run, at distance 0.
      const long long nearest = std::clamp<long long>(target, run.first, run.last());
      const long long distance = nearest > target ? nearest - target : target - nearest;
      if (distance > reach) continue;
      // The strict comparison lets the earlier run in the list win a tie.
      if (!best || distance < best_distance) {
        best = &run;
        best_distance = distance;
      }
    }
    long long cut = best ? best->middle() : target;
    // A gutter's middle can lie behind the previous cut or past the extent even when its nearest
    // index is in reach. The target lies strictly between the two, so falling back to it keeps the
    // cuts ascending and the loop finite.
    if (cut <= previous || cut >= extent) cut = target;
    cuts.push_back(static_cast<int>(cut));
    previous = cut;
  }
  return cuts;
}

ExportSummary export_summary(const std::vector<doc::SplitLine>& lines, int width, int height) {
  ExportSummary summary;
  summary.rows = sized(row_bands(lines, height));
  summary.columns = sized(column_bands(lines, width));
  summary.tiles = static_cast<int>(grid_cells(lines, width, height).size());
  return summary;
}

std::vector<doc::SplitLine> scale_lines(const std::vector<doc::SplitLine>& lines, int from_w,
                                        int from_h, int to_w, int to_h) {
  std::vector<doc::SplitLine> out;
  out.reserve(lines.size());
  for (const doc::SplitLine& line : lines) {
    doc::SplitLine copy = line;
    if (doc::is_horizontal(line)) {
      copy = across(carried(line.y1, from_h, to_h), to_w, line.color, line.width);
      // The helper sets no gap, so it is carried here, by the heights, because a horizontal line's
      // gap extends along y.
      copy.gap = carried(line.gap, from_h, to_h);
    } else if (doc::is_vertical(line)) {
      copy = down(carried(line.x1, from_w, to_w), to_h, line.color, line.width);
      copy.gap = carried(line.gap, from_w, to_w);
    } else {
      copy.x1 = carried(line.x1, from_w, to_w);
      copy.x2 = carried(line.x2, from_w, to_w);
      copy.y1 = carried(line.y1, from_h, to_h);
      copy.y2 = carried(line.y2, from_h, to_h);
    }
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace doc
