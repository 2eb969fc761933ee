/*
 * Scans raw pixels for rows and columns that can serve as gutters, in two ways. find_uniform asks
 * whether the values of each channel stay close together along a row or column, while count_strays
 * counts the pixels outside a given background range, which colour_range, transparent_range or
 * edge_background supplies. uniform_runs turns the resulting flags into runs for both ways,
 * directly or through inner_gutters. Both scans visit the image row by row and update the column
 * results along the way, so the pixels are read in memory order.
 */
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
    // Lanes c, c + channels, c + 2 * channels and so on hold the same channel, so their extremes
    // merge into one pair. With 3 channels, channel 1 takes lanes 1, 4, 7 up to 46.
    for (std::size_t j = c; j < kLanes; j += channels) {
      low = std::min(low, spread.low[j]);
      high = std::max(high, spread.high[j]);
    }
    // Both bytes are promoted to int before the subtraction, so it cannot wrap.
    if (high - low > kUniformTolerance) return false;
  }
  return true;
}

// Whether one row is uniform; stops soon after the values leave the tolerance.
bool row_is_uniform(const std::uint8_t* row, std::size_t n, int channels) {
  Spread spread;
  // Every lane starts from the first pixel's value of its channel, so lanes that no block fills
  // add nothing false to the spread. This needs a row of at least one pixel.
  for (std::size_t j = 0; j < kLanes; ++j) spread.low[j] = spread.high[j] = row[j % channels];
  std::size_t i = 0;
  for (std::size_t block = 1; i + kLanes <= n; i += kLanes, ++block) {
    widen(spread.low, spread.high, row + i);
    // Folding the lanes costs more than widening them, so it is done once per 16 blocks, which is
    // 768 bytes or 256 pixels of 3 channels.
    if (block % 16 == 0 && !within_tolerance(spread, channels)) return false;
  }
  // The bytes left after the last full block go into the first lanes. As kLanes is a multiple of
  // channels, i starts on a pixel boundary and i % channels is the channel.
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
    // Rows still have to be judged after the last column has dropped out, so only the column work
    // is skipped.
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
      // A column's spread can only grow, so one that has left the tolerance never returns. The
      // search ends at the first column still within it, and columns_left stays false when there
      // is none.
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
    // When the scan gave up on columns, low and high stopped being updated, but the flag already
    // settles the answer for each column.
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
    // The run covers i up to but not including j: flags 0 1 1 1 0 give first 1 and length 3. A run
    // that reaches the end of the list is kept like the others.
    if (j - i >= min_length) runs.push_back({i, j - i});
    i = j;
  }
  return runs;
}

double snap_to_run(double coordinate, double reach, const std::vector<UniformRun>& runs) {
  const UniformRun* best = nullptr;
  double best_distance = 0;
  for (const UniformRun& run : runs) {
    // A coordinate inside a run has distance 0 but still moves to the run's middle. For a run of
    // indices 10 to 14 and reach 3, 16.5 is 2.5 away from 14 and snaps to 12, further than reach
    // itself.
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
    // A run touching the first or last index is margin rather than a gap between content. The
    // extent must be the length of the list the runs were found in.
    if (run.first > 0 && run.last() < extent - 1) middles.push_back(run.middle());
  }
  return middles;
}

}  // namespace doc

namespace doc {
namespace {

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

BackgroundRange around(const int* value, int channels, int tolerance) {
  BackgroundRange range;
  for (int c = 0; c < channels; ++c) {
    // Clamping keeps the bounds from wrapping in a byte: 250 with tolerance 12 gives 238 to 255.
    range.low[c] = clamp_byte(value[c] - tolerance);
    range.high[c] = clamp_byte(value[c] + tolerance);
  }
  return range;
}

bool has_alpha(int channels) { return channels == 2 || channels == 4; }

template <int C>
void count_rows(const PixelView& pixels, const BackgroundRange& range, StrayCounts& out) {
  // The bounds are copied to local arrays and C is a compile-time constant, which gives the inner
  // loop a fixed length. The vectors in out must already have their sizes, since they are indexed
  // here without growing.
  std::uint8_t low[C], high[C];
  for (int c = 0; c < C; ++c) {
    low[c] = range.low[c];
    high[c] = range.high[c];
  }
  std::uint32_t* columns = out.columns.data();
  const int width = pixels.width;
  for (int y = 0; y < pixels.height; ++y) {
    const std::uint8_t* row = pixels.data + static_cast<std::size_t>(y) * pixels.stride;
    std::uint32_t total = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * C;
      // Branch-free, so the loop runs as vector instructions.
      std::uint32_t inside = 1;
      for (int c = 0; c < C; ++c) inside &= (p[c] >= low[c]) & (p[c] <= high[c]);
      // The flag is 1 for a pixel with all channels in range, so flipping it adds one stray to the
      // column and the row, however many channels are off.
      columns[x] += inside ^ 1u;
      total += inside ^ 1u;
    }
    out.rows[y] = total;
  }
}

}  // namespace

BackgroundRange colour_range(std::uint32_t rgb, int channels, int tolerance) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int value[4] = {r, g, b, 255};
  if (channels <= 2) {
    // A grey image is compared with the colour's luma. The weights add up to 1000 and the 500
    // rounds to nearest: pure red gives (76245 + 500) / 1000 = 76, white stays 255.
    value[0] = (r * 299 + g * 587 + b * 114 + 500) / 1000;
    value[1] = 255;
  }
  return around(value, std::clamp(channels, 1, 4), tolerance);
}

BackgroundRange transparent_range(int channels, int tolerance) {
  BackgroundRange range;
  // Only the upper bound of the last channel, the alpha, is set; the other bounds keep the
  // defaults of BackgroundRange.
  if (has_alpha(channels)) range.high[channels - 1] = clamp_byte(tolerance);
  return range;
}

BackgroundRange edge_background(const PixelView& pixels, int tolerance) {
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.channels < 1 || pixels.channels > 4 ||
      pixels.data == nullptr) {
    return {};
  }
  const int channels = pixels.channels;
  const bool alpha = has_alpha(channels);
  // Bins of 16 levels per channel; one more bin gathers every transparent pixel.
  constexpr std::uint32_t kTransparent = 1u << 16;
  std::vector<std::uint32_t> counts(kTransparent + 1, 0);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(kTransparent) * 4, 0);
  auto add = [&](int x, int y) {
    const std::uint8_t* p = pixels.data + static_cast<std::size_t>(y) * pixels.stride +
                            static_cast<std::size_t>(x) * channels;
    // Pixels less than half opaque share one bin whatever their colour, so differing hidden
    // colours cannot split their count.
    if (alpha && p[channels - 1] < 128) {
      ++counts[kTransparent];
      return;
    }
    std::uint32_t key = 0;
    // The top four bits of each channel are packed into the key: 255, 128, 7 becomes 0xF80. Four
    // channels fill 16 bits, so a key stays below kTransparent.
    for (int c = 0; c < channels; ++c) key = key << 4 | p[c] >> 4;
    ++counts[key];
    for (int c = 0; c < channels; ++c) sums[key * 4 + c] += p[c];
  };
  for (int x = 0; x < pixels.width; ++x) {
    add(x, 0);
    // An image one pixel high has the same first and last row, which must not count twice. The
    // side columns below skip both rows, so each corner counts once.
    if (pixels.height > 1) add(x, pixels.height - 1);
  }
  for (int y = 1; y + 1 < pixels.height; ++y) {
    add(0, y);
    if (pixels.width > 1) add(pixels.width - 1, y);
  }
  // The first of equal counts wins, and the transparent bin is last, so it needs strictly more
  // pixels than every colour bin.
  const auto most = std::max_element(counts.begin(), counts.end()) - counts.begin();
  if (static_cast<std::uint32_t>(most) == kTransparent) {
    return transparent_range(channels, tolerance);
  }
  int mean[4] = {0, 0, 0, 0};
  for (int c = 0; c < channels; ++c) {
    // The mean of the winning bin's own pixels is finer than its 16 levels; adding half the count
    // rounds it, so a sum of 755 over 3 pixels gives 756 / 3 = 252. The count is at least 1
    // because the image has an edge pixel.
    mean[c] = static_cast<int>((sums[most * 4 + c] + counts[most] / 2) / counts[most]);
  }
  return around(mean, channels, tolerance);
}

StrayCounts count_strays(const PixelView& pixels, const BackgroundRange& background) {
  StrayCounts out;
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.channels < 1 || pixels.channels > 4 ||
      pixels.data == nullptr) {
    return out;
  }
  out.rows.assign(pixels.height, 0);
  out.columns.assign(pixels.width, 0);
  switch (pixels.channels) {
    case 1:
      count_rows<1>(pixels, background, out);
      break;
    case 2:
      count_rows<2>(pixels, background, out);
      break;
    case 3:
      count_rows<3>(pixels, background, out);
      break;
    // The guard above admits 1 to 4 channels, so this case is 4.
    default:
      count_rows<4>(pixels, background, out);
      break;
  }
  return out;
}

std::vector<UniformRun> inner_gutters(const std::vector<std::uint32_t>& strays, int length,
                                      double stray_percent, int min_length) {
  // The allowance is rounded down to whole pixels: 1 percent of 150 is 1.5, which allows 1 stray.
  // At 0 percent or below, a single stray ends a gutter.
  const double allowed = std::floor(std::max(0.0, stray_percent) * length / 100.0);
  std::vector<bool> quiet(strays.size());
  for (std::size_t i = 0; i < strays.size(); ++i) quiet[i] = strays[i] <= allowed;
  std::vector<UniformRun> inner;
  const int extent = static_cast<int>(strays.size());
  for (const UniformRun& run : uniform_runs(quiet, std::max(1, min_length))) {
    if (run.first > 0 && run.last() < extent - 1) inner.push_back(run);
  }
  return inner;
}

}  // namespace doc
