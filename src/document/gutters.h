#pragma once

// Gutters: bands of uniform pixel rows or columns, such as the white space between the panels of
// a comic page or the cells of a sprite sheet. Lines snap to them and can be placed in them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace doc {

/// Raw 8-bit pixels, row by row: channels interleaved (1 to 4, alpha included), each row
/// stride bytes (at least width x channels) after the previous one.
struct PixelView {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
};

/// The most a channel may vary along a row or column that still counts as uniform.
inline constexpr int kUniformTolerance = 12;

/// Which rows and columns are uniform: for every channel the largest and smallest value along
/// the row (column) differ by at most kUniformTolerance.
struct Uniformity {
  std::vector<bool> rows;     // one per pixel row
  std::vector<bool> columns;  // one per pixel column
};

/// Finds the uniform rows and columns in one pass over the pixels. An empty view gives empty
/// lists. Never fails.
Uniformity find_uniform(const PixelView& pixels);

/// A run of consecutive uniform rows or columns.
struct UniformRun {
  int first = 0;
  int length = 0;
  /// The run's middle index: its first index plus half its length, rounded down.
  int middle() const { return first + length / 2; }
  int last() const { return first + length - 1; }
  friend bool operator==(const UniformRun&, const UniformRun&) = default;
};

/// The runs of at least min_length consecutive true entries, in ascending order. Never fails.
std::vector<UniformRun> uniform_runs(const std::vector<bool>& uniform, int min_length);

/// The shortest run a line snaps to, and the shortest one the program places a line in.
inline constexpr int kSnapRunLength = 2;
inline constexpr int kGutterRunLength = 3;

/// A coordinate moved to the middle of the nearest run whose nearest index lies within reach
/// (both in image pixels; a coordinate inside a run is at distance 0); of two equally near runs
/// the first. The coordinate unchanged when no run is in reach. Never fails.
double snap_to_run(double coordinate, double reach, const std::vector<UniformRun>& runs);

/// The middles of the runs that touch neither end (index 0 nor extent - 1). Never fails.
std::vector<int> gutter_middles(const std::vector<UniformRun>& runs, int extent);

}  // namespace doc

namespace doc {

/// The colour a gutter is made of, in the pixels' own channels: a pixel is background when every
/// channel c lies within low[c]..high[c].
struct BackgroundRange {
  std::uint8_t low[4] = {0, 0, 0, 0};
  std::uint8_t high[4] = {255, 255, 255, 255};
};

/// The range of pixels within tolerance of a colour (opaque when the pixels have alpha), the
/// colour given as 0xRRGGBB and made grey (Rec. 601 weights) for grey pixels. Never fails.
BackgroundRange colour_range(std::uint32_t rgb, int channels, int tolerance);

/// The range of pixels whose alpha lies within tolerance of 0; every pixel is background when
/// the pixels have no alpha. Never fails.
BackgroundRange transparent_range(int channels, int tolerance);

/// The range around the colour seen most often on the image's four edges (colours grouped by
/// their top four bits per channel; transparent pixels count as one colour). The whole range for
/// an empty view. Never fails.
BackgroundRange edge_background(const PixelView& pixels, int tolerance);

/// Per row and per column, how many pixels lie outside the background range.
struct StrayCounts {
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> columns;
};

/// Counts the pixels outside the range in one pass. An empty view gives empty lists. Never
/// fails.
StrayCounts count_strays(const PixelView& pixels, const BackgroundRange& background);

/// The runs of at least min_length consecutive rows (columns) with at most stray_percent of
/// their length pixels outside the background, that touch neither end: the gutters between
/// content. Never fails.
std::vector<UniformRun> inner_gutters(const std::vector<std::uint32_t>& strays, int length,
                                      double stray_percent, int min_length);

}  // namespace doc
