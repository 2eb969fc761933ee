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
