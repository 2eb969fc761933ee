#include "image/jpeg_bands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/jpeg_coding.h"
#include "image/row_bands.h"
#include "platform/machine.h"

namespace img::detail {

namespace {

// Below this much scan data a single decode is as quick as the readers and bands together.
constexpr std::size_t kMinScanBytes = 256 * 1024;
constexpr std::size_t kScanBytesPerReader = 128 * 1024;
// Zero bytes after the scan's bits, so that a reader's 8-byte loads never leave the buffer; more
// than one block can read past the end before it is stopped.
constexpr std::size_t kPadding = 4096;

// The scan as the readers and the bands need it.
struct Scan {
  int width = 0, height = 0;
  int components = 0;
  std::array<Huffman, 4> dc_tables, ac_tables;
  // Of each block of an MCU, in the order the scan codes them: its tables and its component.
  int blocks = 0;
  std::array<int, kMaxMcuBlocks> dc{}, ac{}, component{};
  std::array<int, 3> blocks_of{};  // blocks of each component in an MCU
  int mcu_height = 0;              // in pixels
  int mcus_per_row = 0, mcu_rows = 0;
  // Some component has fewer rows than the frame: libjpeg's upsampling then reads a row of it
  // above and below, and a band is decoded with an MCU row more on either side.
  bool vertical_context = false;
  std::size_t height_at = 0;  // offset of the frame header's height in the file
  std::size_t data_at = 0, data_end = 0;
};

std::optional<Scan> parse(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  Scan scan;
  struct Component {
    int id, h, v;
  };
  std::vector<Component> frame;
  std::size_t at = 2;
  for (;;) {
    const std::optional<Segment> found = segment_at(data, size, at);
    if (!found || found->body == nullptr) return std::nullopt;
    const std::uint8_t marker = found->marker;
    const std::uint8_t* segment = found->body;
    const std::size_t n = found->size;
    const std::size_t next = found->next;
    switch (marker) {
      case 0xDB:  // quantisation tables
        break;
      case 0xC4:  // Huffman tables
        if (!read_huffman_tables(segment, n, scan.dc_tables, &scan.ac_tables)) return std::nullopt;
        break;
      case 0xDD:  // restart interval
        if (n != 2 || be16(segment) != 0) return std::nullopt;
        break;
      case 0xC0:    // baseline
      case 0xC1: {  // extended sequential, Huffman-coded
        if (!frame.empty() || n < 6 || segment[0] != 8) return std::nullopt;
        scan.height_at = std::size_t(segment + 1 - data);
        scan.height = int(be16(segment + 1));
        scan.width = int(be16(segment + 3));
        const int count = segment[5];
        if (scan.width == 0 || scan.height == 0 || (count != 1 && count != 3) ||
            n != 6 + 3 * std::size_t(count)) {
          return std::nullopt;
        }
        for (int i = 0; i < count; ++i) {
          const std::uint8_t* c = segment + 6 + 3 * i;
          const int h = c[1] >> 4, v = c[1] & 15;
          if (h < 1 || h > 4 || v < 1 || v > 4 || c[2] > 3) return std::nullopt;
          for (const Component& other : frame) {
            if (other.id == c[0]) return std::nullopt;
          }
          frame.push_back({c[0], h, v});
        }
        break;
      }
      case 0xDA: {  // the scan
        const std::size_t count = n >= 1 ? segment[0] : 0;
        if (frame.empty() || count != frame.size() || n != 4 + 2 * count) return std::nullopt;
        if (segment[1 + 2 * count] != 0 || segment[2 + 2 * count] != 63 ||
            segment[3 + 2 * count] != 0) {
          return std::nullopt;
        }
        int max_h = 1, max_v = 1;
        for (const Component& c : frame) {
          max_h = std::max(max_h, c.h);
          max_v = std::max(max_v, c.v);
        }
        scan.components = int(count);
        for (std::size_t i = 0; i < count; ++i) {
          // Each component once, in the frame's order.
          if (segment[1 + 2 * i] != frame[i].id) return std::nullopt;
          const int dc = segment[2 + 2 * i] >> 4, ac = segment[2 + 2 * i] & 15;
          if (dc > 3 || ac > 3 || !scan.dc_tables[std::size_t(dc)].defined ||
              !scan.ac_tables[std::size_t(ac)].defined ||
              !dc_symbols_valid(scan.dc_tables[std::size_t(dc)])) {
            return std::nullopt;
          }
          // A scan of one component codes its blocks one by one, whatever its sampling.
          const int blocks = count == 1 ? 1 : frame[i].h * frame[i].v;
          if (scan.blocks + blocks > kMaxMcuBlocks) return std::nullopt;
          for (int b = 0; b < blocks; ++b) {
            scan.dc[std::size_t(scan.blocks)] = dc;
            scan.ac[std::size_t(scan.blocks)] = ac;
            scan.component[std::size_t(scan.blocks)] = int(i);
            ++scan.blocks;
          }
          scan.blocks_of[i] = blocks;
          if (count > 1 && frame[i].v < max_v) scan.vertical_context = true;
        }
        const int mcu_w = count == 1 ? 8 : 8 * max_h;
        scan.mcu_height = count == 1 ? 8 : 8 * max_v;
        scan.mcus_per_row = (scan.width + mcu_w - 1) / mcu_w;
        scan.mcu_rows = (scan.height + scan.mcu_height - 1) / scan.mcu_height;
        scan.data_at = next;
        const std::optional<std::size_t> end = scan_end(data, size, next);
        if (!end) return std::nullopt;
        scan.data_end = *end;
        // Nothing but the end of the image may follow.
        std::size_t after = *end;
        while (after < size && data[after] == 0xFF) ++after;
        if (after >= size || data[after] != 0xD9) return std::nullopt;
        return scan;
      }
      default:
        // Application data and comments are passed over; any other frame or marker is not
        // for the bands.
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) return std::nullopt;
        break;
    }
    at = next;
  }
}

// The scan's bits, stuffed zero bytes taken out, with zeros after them.
struct ScanBits {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;  // without the zeros
};

// `parts` threads share the work, each writing (and so first touching) its own part.
ScanBits unstuffed(const std::uint8_t* data, std::size_t size, int parts) {
  parts = std::clamp(int(size / (512 * 1024)), 1, std::max(parts, 1));
  std::vector<std::size_t> bounds(std::size_t(parts) + 1), kept(std::size_t(parts) + 1, 0);
  for (int k = 0; k <= parts; ++k)
    bounds[std::size_t(k)] = size * std::size_t(k) / std::size_t(parts);
  run_row_bands(RowBands{parts, 1}, parts, [&](int k, int, int) {
    kept[std::size_t(k) + 1] =
        unstuff_range(data, bounds[std::size_t(k)], bounds[std::size_t(k) + 1], nullptr);
  });
  for (int k = 0; k < parts; ++k) kept[std::size_t(k) + 1] += kept[std::size_t(k)];
  ScanBits bits{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kept.back() + kPadding]),
                kept.back()};
  run_row_bands(RowBands{parts, 1}, parts, [&](int k, int, int) {
    unstuff_range(data, bounds[std::size_t(k)], bounds[std::size_t(k) + 1],
                  bits.bytes.get() + kept[std::size_t(k)]);
  });
  std::memset(bits.bytes.get() + bits.size, 0, kPadding);
  return bits;
}

// Reads one block's codes from bit `at` on, as libjpeg does, keeping its DC difference only.
inline bool read_block(const std::uint8_t* bits, std::uint64_t& at, const Huffman& dc,
                       const Huffman& ac, std::int32_t& difference) {
  std::uint64_t word = bits_at(bits, at);
  int size = 0;
  int length = read_symbol(dc, word, size);
  if (length == 0) return false;
  difference = 0;
  if (size != 0) {
    const auto value = std::int32_t((word << length) >> (64 - size));
    difference = value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
  }
  at += std::uint64_t(length + size);
  for (int k = 1; k < 64; ++k) {
    int symbol = 0;
    length = read_symbol(ac, bits_at(bits, at), symbol);
    if (length == 0) return false;
    const int run = symbol >> 4;
    size = symbol & 15;
    at += std::uint64_t(length + size);
    if (size != 0) {
      k += run;
    } else {
      if (run != 15) break;
      k += 15;
    }
  }
  return true;
}

// Where an MCU starts, and the sums of the DC differences of each component before it.
// The sums wrap around as unsigned numbers: their differences are what counts, and the image's
// predictions are small.
struct Mark {
  std::uint64_t at;
  std::array<std::uint32_t, 3> dc;
};
using Sums = std::array<std::uint32_t, 3>;

// Reads MCUs from bit `from`, with the DC sums `sums` there, until one starts at or past `until`,
// or a code is none of its table's, or the bits run out (`total`). A reader that may have started
// out of step starts again a bit further on while it is before `restart_before`.
std::vector<Mark> read_mcus(const Scan& scan, const std::uint8_t* bits, std::uint64_t total,
                            std::uint64_t from, std::uint64_t until, std::uint64_t restart_before,
                            const std::atomic<bool>* stop, Sums sums = {}) {
  std::vector<Mark> marks;
  marks.reserve(
      std::size_t(double(until - from) / double(total) * scan.mcus_per_row * scan.mcu_rows * 1.05) +
      16);
  std::array<const Huffman*, kMaxMcuBlocks> dc{}, ac{};
  for (int b = 0; b < scan.blocks; ++b) {
    dc[std::size_t(b)] = &scan.dc_tables[std::size_t(scan.dc[std::size_t(b)])];
    ac[std::size_t(b)] = &scan.ac_tables[std::size_t(scan.ac[std::size_t(b)])];
  }
  std::uint64_t at = from;
  for (;;) {
    marks.push_back({at, sums});
    if (at >= until) break;
    if (stop != nullptr && marks.size() % 32 == 1 && stop->load(std::memory_order_relaxed)) {
      break;
    }
    const std::uint64_t start = at;
    bool read = true;
    for (int b = 0; b < scan.blocks; ++b) {
      std::int32_t difference = 0;
      if (!read_block(bits, at, *dc[std::size_t(b)], *ac[std::size_t(b)], difference) ||
          at > total) {
        read = false;
        break;
      }
      sums[std::size_t(scan.component[std::size_t(b)])] += std::uint32_t(difference);
    }
    if (read) continue;
    if (start >= restart_before) break;
    marks.clear();
    sums = {};
    at = start + 1;
  }
  return marks;
}

// The readers' marks joined: where each MCU of the image starts, with its DC predictions.
class Joined {
 public:
  struct Reader {
    std::vector<Mark> marks;
    std::int64_t offset = 0;  // the image's MCU index of marks[0]
    std::size_t first = 0, last = 0;
    Sums base{};  // image DC prediction minus the mark's sum
  };
  std::vector<Reader> readers;

  // The mark of the image's MCU `index` (0 to all MCUs, the last one where the scan ends).
  Mark at(std::int64_t index) const {
    for (const Reader& r : readers) {
      if (index >= r.offset + std::int64_t(r.first) && index <= r.offset + std::int64_t(r.last)) {
        Mark mark = r.marks[std::size_t(index - r.offset)];
        for (std::size_t c = 0; c < 3; ++c) mark.dc[c] += r.base[c];
        return mark;
      }
    }
    return {};
  }
};

std::optional<Joined> read_scan(const Scan& scan, const std::uint8_t* bits, std::uint64_t total,
                                int count, const std::atomic<bool>* stop) {
  Joined joined;
  joined.readers.resize(std::size_t(count));
  std::vector<std::uint64_t> starts(std::size_t(count) + 1);
  for (int t = 0; t <= count; ++t) starts[std::size_t(t)] = total * std::uint64_t(t) / count;
  const std::uint64_t chunk = total / std::uint64_t(count);
  // How far past the next reader's start a reader goes to meet it.
  const std::uint64_t overlap =
      std::clamp<std::uint64_t>(chunk / 8, std::min<std::uint64_t>(chunk / 2, 1 << 14), 1 << 18);
  auto until = [&](int t) { return t + 1 == count ? total : starts[std::size_t(t) + 1] + overlap; };
  run_row_bands(RowBands{count, 1}, count, [&](int t, int, int) {
    const std::uint64_t from = starts[std::size_t(t)];
    joined.readers[std::size_t(t)].marks =
        read_mcus(scan, bits, total, from, until(t), t == 0 ? 0 : from + overlap, stop);
  });
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
  const std::int64_t mcus = std::int64_t(scan.mcus_per_row) * scan.mcu_rows;
  for (int t = 1; t < count; ++t) {
    Joined::Reader& before = joined.readers[std::size_t(t) - 1];
    Joined::Reader& reader = joined.readers[std::size_t(t)];
    std::vector<Mark>& a = before.marks;
    std::vector<Mark>& b = reader.marks;
    if (a.empty() || b.empty()) return std::nullopt;
    // The first MCU both readers start at the same bit: from there on they read the same.
    std::size_t i = 0, j = 0;
    // Where the reader before, in step from its first valid mark, has passed this one's start.
    auto past_start = [&] {
      return std::max(a.begin() + std::ptrdiff_t(before.first),
                      std::lower_bound(a.begin(), a.end(), starts[std::size_t(t)],
                                       [](const Mark& m, std::uint64_t v) { return m.at < v; }));
    };
    auto meet = [&] {
      i = std::size_t(past_start() - a.begin());
      j = 0;
      while (i < a.size() && j < b.size() && a[i].at != b[j].at) (a[i].at < b[j].at ? i : j)++;
      return i < a.size() && j < b.size();
    };
    if (!meet()) {
      // Not in step yet: the reader before goes on, on this thread, until they meet or it has
      // read all the next one read, which it then stands in for.
      const Mark from = a.back();
      std::vector<Mark> more =
          read_mcus(scan, bits, total, from.at, std::max(b.back().at, until(t)), 0, stop, from.dc);
      a.insert(a.end(), more.begin() + 1, more.end());
      if (!meet()) {
        b.assign(past_start(), a.end());
        if (!meet()) return std::nullopt;
      }
    }
    before.last = i;
    reader.first = j;
    reader.offset = before.offset + std::int64_t(i) - std::int64_t(j);
    for (std::size_t c = 0; c < 3; ++c) reader.base[c] = before.base[c] + a[i].dc[c] - b[j].dc[c];
    // More MCUs than the frame has: data the whole decode would warn about.
    if (before.offset + std::int64_t(i) > mcus) return std::nullopt;
  }
  Joined::Reader& end = joined.readers.back();
  const std::int64_t last = mcus - end.offset;
  if (last < std::int64_t(end.first) || last >= std::int64_t(end.marks.size())) {
    return std::nullopt;
  }
  end.last = std::size_t(last);
  // The last MCU ends in the scan's last byte, the rest of which is padding.
  const std::uint64_t ends_at = end.marks[end.last].at;
  if (ends_at > total || total - ends_at >= 8) return std::nullopt;
  return joined;
}

// The DC difference a primer block codes to move `left` towards zero, with a code of the table
// for its size; nothing when none fits.
int size_of(std::int64_t value) {
  const std::uint64_t magnitude = std::uint64_t(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 64 - __builtin_clzll(magnitude);
}

std::optional<std::int32_t> primer_difference(const Huffman& dc, std::int64_t left) {
  for (int size = std::min(size_of(left), 15); size >= 0; --size) {
    if (dc.code_length[std::size_t(size)] == 0) continue;
    if (left == 0) return 0;
    if (size == 0) return std::nullopt;
    const std::int64_t most = std::min<std::int64_t>(left < 0 ? -left : left, (1 << size) - 1);
    return std::int32_t(left < 0 ? -most : most);
  }
  return std::nullopt;
}

// The DC differences of `count` primer blocks that sum to `prediction`, each with a code in the
// table: steps towards the prediction, then zeros, or pairs that cancel where the table has no
// code for zero; nothing when the table cannot make the sum.
std::optional<std::vector<std::int32_t>> primer_differences(const Huffman& dc,
                                                            std::int64_t prediction,
                                                            std::size_t count) {
  std::vector<std::int32_t> steps;
  steps.reserve(count);
  for (std::int64_t left = prediction; left != 0;) {
    if (steps.size() == count) return std::nullopt;
    if (const std::optional<std::int32_t> step = primer_difference(dc, left)) {
      steps.push_back(*step);
      left -= *step;
      continue;
    }
    // No size at or below the rest's: two values of a larger size make up the rest.
    int size = size_of(left) + 1;
    while (size <= 15 && dc.code_length[std::size_t(size)] == 0) ++size;
    if (size > 15 || steps.size() + 2 > count) return std::nullopt;
    const std::int32_t half = 1 << (size - 1), rest = std::int32_t(left);
    steps.insert(steps.end(), {rest >= 0 ? half + rest : half, rest >= 0 ? -half : rest - half});
    left = 0;
  }
  std::size_t zeros = count - steps.size();
  if (dc.code_length[0] != 0) {
    steps.resize(count, 0);
    return steps;
  }
  int size = 1;
  while (size <= 15 && dc.code_length[std::size_t(size)] == 0) ++size;
  if (size > 15) return std::nullopt;
  const std::int32_t unit = 1 << (size - 1);
  if (zeros % 2 == 1) {
    if (zeros < 3 || size == 15 || dc.code_length[std::size_t(size) + 1] == 0) return std::nullopt;
    steps.insert(steps.end(), {unit, unit, -2 * unit});
    zeros -= 3;
  }
  for (; zeros > 0; zeros -= 2) steps.insert(steps.end(), {unit, -unit});
  return steps;
}

// The AC symbols of a primer block, whose pixels are thrown away: an end of block where the table
// has one, else codes of the smallest values whose runs fill the block exactly (the last one a
// value, not a run of zeros); nothing when the table has none that do.
std::optional<std::vector<std::uint8_t>> primer_ac(const Huffman& ac) {
  if (ac.code_length[0] != 0) return std::vector<std::uint8_t>{0};
  constexpr int kPositions = 63;
  std::array<int, kPositions + 1> via;  // the symbol that last reached that many positions
  via.fill(-1);
  via[0] = 256;
  for (int p = 0; p < kPositions; ++p) {
    if (via[std::size_t(p)] < 0) continue;
    for (int symbol = 0; symbol < 256; ++symbol) {
      const int run = symbol >> 4, size = symbol & 15;
      if (ac.code_length[std::size_t(symbol)] == 0 || size > 2 || (size == 0 && run != 15)) {
        continue;
      }
      const int reached = p + (size == 0 ? 16 : run + 1);
      if (reached > kPositions || (size == 0 && reached == kPositions)) continue;
      if (via[std::size_t(reached)] < 0) via[std::size_t(reached)] = symbol;
    }
  }
  if (via[kPositions] < 0) return std::nullopt;
  std::vector<std::uint8_t> symbols;
  for (int p = kPositions; p > 0;) {
    const int symbol = via[std::size_t(p)];
    symbols.insert(symbols.begin(), std::uint8_t(symbol));
    p -= (symbol & 15) == 0 ? 16 : (symbol >> 4) + 1;
  }
  return symbols;
}

// A row of MCUs whose blocks hold only DC differences that sum, per component, to the
// predictions the band starts from.
bool write_primer(const Scan& scan, const Sums& predictions, BitWriter& out) {
  std::array<std::vector<std::int32_t>, 3> steps;
  for (int b = 0; b < scan.blocks; ++b) {
    const std::size_t c = std::size_t(scan.component[std::size_t(b)]);
    if (!steps[c].empty()) continue;
    std::optional<std::vector<std::int32_t>> made = primer_differences(
        scan.dc_tables[std::size_t(scan.dc[std::size_t(b)])], std::int32_t(predictions[c]),
        std::size_t(scan.mcus_per_row) * std::size_t(scan.blocks_of[c]));
    if (!made) return false;
    steps[c] = std::move(*made);
  }
  std::array<std::optional<std::vector<std::uint8_t>>, kMaxMcuBlocks> ac_symbols;
  for (int b = 0; b < scan.blocks; ++b) {
    ac_symbols[std::size_t(b)] = primer_ac(scan.ac_tables[std::size_t(scan.ac[std::size_t(b)])]);
    if (!ac_symbols[std::size_t(b)]) return false;
  }
  std::array<std::size_t, 3> next{};
  for (int m = 0; m < scan.mcus_per_row; ++m) {
    for (int b = 0; b < scan.blocks; ++b) {
      const std::size_t c = std::size_t(scan.component[std::size_t(b)]);
      const Huffman& dc = scan.dc_tables[std::size_t(scan.dc[std::size_t(b)])];
      const Huffman& ac = scan.ac_tables[std::size_t(scan.ac[std::size_t(b)])];
      const std::int32_t difference = steps[c][next[c]++];
      const int size = size_of(difference);
      out.put(dc.code[std::size_t(size)], dc.code_length[std::size_t(size)]);
      if (size > 0) {
        out.put(std::uint32_t(difference < 0 ? difference + (1 << size) - 1 : difference), size);
      }
      for (const std::uint8_t symbol : *ac_symbols[std::size_t(b)]) {
        out.put(ac.code[symbol], ac.code_length[symbol]);
        const int bits = symbol & 15;
        if (bits > 0) out.put(1u << (bits - 1), bits);
      }
    }
  }
  return true;
}

// The band of MCU rows [first, last) as a JPEG of its own, a primer row first unless it starts
// at the top.
std::optional<std::string> band_file(const std::uint8_t* data, const Scan& scan,
                                     const std::uint8_t* bits, const Joined& joined, int first,
                                     int last) {
  const int primer_rows = first > 0 ? 1 : 0;
  const int height = primer_rows * scan.mcu_height + std::min(scan.height, last * scan.mcu_height) -
                     first * scan.mcu_height;
  if (height > 0xFFFF) return std::nullopt;
  const Mark start = joined.at(std::int64_t(first) * scan.mcus_per_row);
  const Mark end = joined.at(std::int64_t(last) * scan.mcus_per_row);
  BitWriter writer;
  writer.reserve(std::size_t((end.at - start.at) / 8 * 102 / 100 + 1024));
  if (primer_rows > 0 && !write_primer(scan, start.dc, writer)) return std::nullopt;
  writer.put_bits(bits, start.at, end.at);
  const std::vector<std::uint8_t>& coded = writer.finish();
  std::string file(reinterpret_cast<const char*>(data), scan.data_at);
  file[scan.height_at] = char(height >> 8);
  file[scan.height_at + 1] = char(height & 0xFF);
  file.append(reinterpret_cast<const char*>(coded.data()), coded.size());
  file += "\xFF\xD9";
  return file;
}

}  // namespace

// Decodes in bands at once: each takes every core already, and its buffers (the scan without its
// stuffed bytes, a mark for each MCU, each band's file and libjpeg's rows) come to about the
// file's size four times over; a decode beyond them is left to the whole decode.
constexpr int kMaxAtOnce = 2;
std::atomic<int> band_decodes_at_once{0};

RowBands mcu_row_bands(int mcu_rows, int wanted) {
  const int count = std::clamp(wanted, 1, std::max(1, mcu_rows / 2));
  const int rows_each = (mcu_rows + count - 1) / count;
  return {(mcu_rows + rows_each - 1) / rows_each, rows_each};
}

BandDecodeSlot::BandDecodeSlot() : taken_(band_decodes_at_once.fetch_add(1) < kMaxAtOnce) {}

BandDecodeSlot::~BandDecodeSlot() { band_decodes_at_once.fetch_sub(1); }

bool decode_band_file(const std::atomic<bool>* stop, const std::string& file, int scale, int width,
                      int components, int skip, int rows, std::uint8_t* out, std::size_t stride,
                      std::uint8_t* scratch) {
  const std::size_t row_bytes = std::size_t(width) * std::size_t(components);
  const auto decode = [&](jpeg_decompress_struct& cinfo) {
    bool expected = cinfo.num_components == components &&
                    (components == 1 ? cinfo.jpeg_color_space == JCS_GRAYSCALE
                                     : cinfo.jpeg_color_space == JCS_YCbCr ||
                                           cinfo.jpeg_color_space == JCS_RGB);
    if (!expected) return false;
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scale);
    jpeg_start_decompress(&cinfo);
    expected = cinfo.output_width * JDIMENSION(components) == stride &&
               cinfo.output_components == components &&
               cinfo.output_height >= JDIMENSION(skip + rows);
    // Rows as wide as the output go straight into it; wider ones through the scratch row.
    const bool cut = row_bytes < stride;
    while (expected && cinfo.output_scanline < JDIMENSION(skip + rows)) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        expected = false;
        break;
      }
      const int y = int(cinfo.output_scanline);
      JSAMPROW row = y < skip || cut ? scratch : out + std::size_t(y - skip) * row_bytes;
      jpeg_read_scanlines(&cinfo, &row, 1);
      if (y >= skip && cut) {
        std::memcpy(out + std::size_t(y - skip) * row_bytes, scratch, row_bytes);
      }
    }
    jpeg_abort_decompress(&cinfo);
    return expected;
  };
  return with_jpeg(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), decode);
}

bool decode_jpeg_in_bands(const std::uint8_t* data, std::size_t size, int scale, int width,
                          int height, int components, const std::function<std::uint8_t*()>& output,
                          JpegBandPlan plan, const std::atomic<bool>* stop) {
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) return false;
  const std::optional<Scan> parsed = parse(data, size);
  if (!parsed) return false;
  const Scan& scan = *parsed;
  // libjpeg rounds a reduced size up; a caller that rounds it down gets the rows and columns
  // that fit.
  const int decoded_width = (scan.width + scale - 1) / scale;
  if (scan.components != components || (width != decoded_width && width != scan.width / scale) ||
      (height != (scan.height + scale - 1) / scale && height != scan.height / scale) || width < 1 ||
      height < 1) {
    return false;
  }
  const std::size_t scan_bytes = scan.data_end - scan.data_at;
  const int cores = int(std::max(1u, platform::usable_cores()));
  int readers = plan.readers;
  int bands = plan.bands;
  if (readers == 0 || bands == 0) {
    if (scan_bytes < kMinScanBytes || cores < kMinBandCores) return false;
    if (readers == 0) readers = int(std::min<std::size_t>(scan_bytes / kScanBytesPerReader, cores));
    if (bands == 0) bands = cores;
  }
  const BandDecodeSlot slot;
  if (!slot.taken() && plan.readers == 0) return false;
  ScanBits scan_bits = unstuffed(data + scan.data_at, scan_bytes, cores);
  const std::uint8_t* bits = scan_bits.bytes.get();
  const std::uint64_t total = std::uint64_t(scan_bits.size) * 8;
  if (total < std::uint64_t(readers) * 1024) readers = 1;
  const std::optional<Joined> joined = read_scan(scan, bits, total, readers, stop);
  if (!joined) return false;

  const RowBands split = mcu_row_bands(scan.mcu_rows, bands);
  const int rows_each = split.rows_each;
  bands = split.count;
  const int context = scan.vertical_context ? 1 : 0;
  const int rows_per_mcu_row = scan.mcu_height / scale;
  std::uint8_t* out = output();
  const std::size_t stride = std::size_t(decoded_width) * std::size_t(components);
  const std::size_t row_bytes = std::size_t(width) * std::size_t(components);
  std::vector<char> decoded(std::size_t(bands), 0);
  run_row_bands(RowBands{bands, 1}, bands, [&](int band, int, int) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    const int first = band * rows_each, last = std::min(scan.mcu_rows, first + rows_each);
    const int from = std::max(0, first - context);
    const std::optional<std::string> file =
        band_file(data, scan, bits, *joined, from, std::min(scan.mcu_rows, last + context));
    if (!file) return;
    const int primer = from > 0 ? 1 : 0;
    const int top = first * rows_per_mcu_row;
    const int bottom = std::min(height, last * rows_per_mcu_row);
    std::vector<std::uint8_t> scratch(stride);
    decoded[std::size_t(band)] = decode_band_file(
        stop, *file, scale, width, components, (primer + first - from) * rows_per_mcu_row,
        bottom - top, out + std::size_t(top) * row_bytes, stride, scratch.data());
  });
  return std::find(decoded.begin(), decoded.end(), 0) == decoded.end();
}

}  // namespace img::detail
