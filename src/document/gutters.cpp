#include "document/gutters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace doc {
namespace {

// The pixels are scanned in blocks of kLanes bytes, a multiple of every channel count, so that
// lane j always holds channel j % channels and the inner loops have a fixed length the compiler
// turns into vector instructions.
constexpr std::size_t kLanes = 48;

// Per lane, the smallest and largest value seen.
struct Spread {
  std::uint8_t low[kLanes];
  std::uint8_t high[kLanes];
};

void widen(std::uint8_t* low, std::uint8_t* high, const std::uint8_t* bytes) {
  // Working on local copies tells the compiler that nothing overlaps, however it inlines this.
  std::uint8_t in[kLanes];
  std::uint8_t lo[kLanes];
  std::uint8_t hi[kLanes];
  std::memcpy(in, bytes, kLanes);
  std::memcpy(lo, low, kLanes);
  std::memcpy(hi, high, kLanes);
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo[j] = std::min(lo[j], in[j]);
    hi[j] = std::max(hi[j], in[j]);
  }
  std::memcpy(low, lo, kLanes);
  std::memcpy(high, hi, kLanes);
}

// Whether the lanes, folded per channel, stay within the tolerance.
bool within_tolerance(const Spread& spread, int channels) {
  for (int c = 0; c < channels; ++c) {
    std::uint8_t low = spread.low[c];
    std::uint8_t high = spread.high[c];
    for (std::size_t j = c; j < kLanes; j += channels) {
      low = std::min(low, spread.low[j]);
      high = std::max(high, spread.high[j]);
    }
    if (high - low > kUniformTolerance) return false;
  }
  return true;
}

// Whether one row is uniform; stops soon after the values leave the tolerance.
bool row_is_uniform(const std::uint8_t* row, std::size_t n, int channels) {
  Spread spread;
  for (std::size_t j = 0; j < kLanes; ++j) spread.low[j] = spread.high[j] = row[j % channels];
  std::size_t i = 0;
  for (std::size_t block = 1; i + kLanes <= n; i += kLanes, ++block) {
    widen(spread.low, spread.high, row + i);
    if (block % 16 == 0 && !within_tolerance(spread, channels)) return false;
  }
  for (; i < n; ++i) {
    const std::size_t j = i % channels;  // lanes of the same channel
    spread.low[j] = std::min(spread.low[j], row[i]);
    spread.high[j] = std::max(spread.high[j], row[i]);
  }
  return within_tolerance(spread, channels);
}

}  // namespace

Uniformity find_uniform(const PixelView& pixels) {
  Uniformity out;
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.channels < 1 || pixels.channels > 4 ||
      pixels.data == nullptr) {
    return out;
  }
  const int channels = pixels.channels;
  const std::size_t n = static_cast<std::size_t>(pixels.width) * channels;
  out.rows.assign(pixels.height, false);

  // Per column and channel, the smallest and largest value seen so far, kept flat in the
  // pixels' own layout so the update is one plain loop the compiler vectorises.
  std::vector<std::uint8_t> low(pixels.data, pixels.data + n);
  std::vector<std::uint8_t> high(low);
  bool columns_left = true;  // false once every column is known not to be uniform
  for (int y = 0; y < pixels.height; ++y) {
    const std::uint8_t* row = pixels.data + static_cast<std::size_t>(y) * pixels.stride;
    out.rows[y] = row_is_uniform(row, n, channels);
    if (!columns_left) continue;
    std::uint8_t* lo = low.data();
    std::uint8_t* hi = high.data();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) widen(lo + i, hi + i, row + i);
    for (; i < n; ++i) {
      lo[i] = std::min(lo[i], row[i]);
      hi[i] = std::max(hi[i], row[i]);
    }
    // A check now and then lets an image that has no uniform column skip the rest.
    if (y % 64 == 63) {
      columns_left = false;
      for (std::size_t i = 0; i < n && !columns_left; i += channels) {
        bool uniform = true;
        for (int c = 0; c < channels; ++c) uniform &= hi[i + c] - lo[i + c] <= kUniformTolerance;
        columns_left = uniform;
      }
    }
  }
  out.columns.assign(pixels.width, false);
  for (int x = 0; x < pixels.width; ++x) {
    bool uniform = columns_left;
    for (int c = 0; c < channels && uniform; ++c) {
      const std::size_t i = static_cast<std::size_t>(x) * channels + c;
      uniform = high[i] - low[i] <= kUniformTolerance;
    }
    out.columns[x] = uniform;
  }
  return out;
}

std::vector<UniformRun> uniform_runs(const std::vector<bool>& uniform, int min_length) {
  std::vector<UniformRun> runs;
  const int n = static_cast<int>(uniform.size());
  int i = 0;
  while (i < n) {
    if (!uniform[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && uniform[j]) ++j;
    if (j - i >= min_length) runs.push_back({i, j - i});
    i = j;
  }
  return runs;
}

double snap_to_run(double coordinate, double reach, const std::vector<UniformRun>& runs) {
  const UniformRun* best = nullptr;
  double best_distance = 0;
  for (const UniformRun& run : runs) {
    const double nearest = std::clamp(coordinate, double(run.first), double(run.last()));
    const double distance = std::abs(coordinate - nearest);
    // Written so that NaN is never in reach.
    if (!(distance <= reach)) continue;
    if (!best || distance < best_distance) {
      best = &run;
      best_distance = distance;
    }
  }
  return best ? best->middle() : coordinate;
}

std::vector<int> gutter_middles(const std::vector<UniformRun>& runs, int extent) {
  std::vector<int> middles;
  for (const UniformRun& run : runs) {
    if (run.first > 0 && run.last() < extent - 1) middles.push_back(run.middle());
  }
  return middles;
}

}  // namespace doc
