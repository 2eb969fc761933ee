#include "image/jpeg_scan.h"

#include <algorithm>
#include <cstring>

#include "image/row_bands.h"

namespace img::detail {

namespace {

// Zero bytes after the scan's bits, so that a reader's 8-byte loads never leave the buffer; more
// than one block can read past the end before it is stopped.
constexpr std::size_t kPadding = 4096;

}  // namespace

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

namespace {

// Where each coefficient of a block, in the order the scan codes them, is kept of a block whose
// coefficients for a reduction to `side` x `side` pixels are kept (-1: not at all): the rows and
// columns that reduction reads, row by row.
template <int side>
constexpr std::array<std::int8_t, 64> kept_at() {
  constexpr std::array<int, 64> natural = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  constexpr std::array<int, 8> index = side == 2 ? std::array<int, 8>{0, 1, -1, 2, -1, 3, -1, 4}
                                                 : std::array<int, 8>{0, 1, 2, 3, -1, 4, 5, 6};
  constexpr int kept_wide = side == 2 ? 5 : 7;
  std::array<std::int8_t, 64> at{};
  for (int k = 0; k < 64; ++k) {
    const int row = index[std::size_t(natural[std::size_t(k)] / 8)];
    const int column = index[std::size_t(natural[std::size_t(k)] % 8)];
    at[std::size_t(k)] = std::int8_t(row < 0 || column < 0 ? -1 : row * kept_wide + column);
  }
  return at;
}
constexpr std::array<std::int8_t, 64> kKeptFor2x2 = kept_at<2>();
constexpr std::array<std::int8_t, 64> kKeptFor4x4 = kept_at<4>();

// The value of a code's `size` bits at the top of `word`, as JPEG extends it to a signed number.
inline std::int32_t extended(std::uint64_t word, int size) {
  const auto value = std::int32_t(word >> (64 - size));
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// Reads one block's codes from bit `at` on, as libjpeg does, keeping its DC difference and, with
// kKeep, the values of the coefficients `kept_at` places into `kept` (zero where the block codes
// none; its DC slot left alone).
template <bool kKeep>
inline bool read_block(const std::uint8_t* bits, std::uint64_t& at, const Huffman& dc,
                       const Huffman& ac, std::int32_t& difference,
                       const std::array<std::int8_t, 64>* kept_at = nullptr,
                       std::int16_t* kept = nullptr) {
  // The codes are read from a word of 64 bits, loaded again once more than 32 are used: a code
  // and its value take at most 31.
  std::uint64_t word = bits_at(bits, at);
  int size = 0;
  int length = read_symbol(dc, word, size);
  if (length == 0) return false;
  difference = size != 0 ? extended(word << length, size) : 0;
  int used = length + size;
  for (int k = 1; k < 64; ++k) {
    if (used > 32) {
      at += std::uint64_t(used);
      word = bits_at(bits, at);
      used = 0;
    }
    int symbol = 0;
    const std::uint64_t code = word << used;
    length = read_symbol(ac, code, symbol);
    if (length == 0) {
      at += std::uint64_t(used);
      return false;
    }
    const int run = symbol >> 4;
    size = symbol & 15;
    used += length + size;
    if (size != 0) {
      k += run;
      if constexpr (kKeep) {
        // A run past the block's end (damaged data) lands on its last coefficient, as in
        // libjpeg.
        const int slot = (*kept_at)[std::size_t(std::min(k, 63))];
        if (slot >= 0) kept[slot] = std::int16_t(extended(code << length, size));
      }
    } else {
      if (run != 15) break;
      k += 15;
    }
  }
  at += std::uint64_t(used);
  return true;
}

// Reads MCUs from bit `from`, with the DC sums `sums` there, until one starts at or past `until`,
// or a code is none of its table's, or the bits run out (`total`). A reader that may have started
// out of step starts again a bit further on while it is before `restart_before`. What `keep`
// says of each MCU read goes into `kept`, when both are given.
std::vector<Mark> read_mcus(const Scan& scan, const std::uint8_t* bits, std::uint64_t total,
                            std::uint64_t from, std::uint64_t until, std::uint64_t restart_before,
                            const std::atomic<bool>* stop, Sums sums, const Keep* keep,
                            std::vector<std::int16_t>* kept) {
  std::vector<Mark> marks;
  marks.reserve(
      std::size_t(double(until - from) / double(total) * scan.mcus_per_row * scan.mcu_rows * 1.05) +
      16);
  if (keep == nullptr) kept = nullptr;
  const std::size_t per_mcu = keep != nullptr ? std::size_t(keep->per_mcu(scan.blocks)) : 0;
  if (kept != nullptr) kept->reserve(marks.capacity() * per_mcu);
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
    std::int16_t* record = nullptr;
    std::int16_t* coefficients = nullptr;
    if (kept != nullptr) {
      kept->resize(kept->size() + per_mcu);
      record = kept->data() + kept->size() - per_mcu;
      coefficients = record + scan.blocks;
    }
    for (int b = 0; b < scan.blocks; ++b) {
      std::int32_t difference = 0;
      const Keep::Coefficients with =
          kept != nullptr ? keep->coefficients[std::size_t(b)] : Keep::kNone;
      if (!(with != Keep::kNone
                ? read_block<true>(bits, at, *dc[std::size_t(b)], *ac[std::size_t(b)], difference,
                                   with == Keep::kFor2x2 ? &kKeptFor2x2 : &kKeptFor4x4,
                                   coefficients)
                : read_block<false>(bits, at, *dc[std::size_t(b)], *ac[std::size_t(b)],
                                    difference)) ||
          at > total) {
        read = false;
        break;
      }
      sums[std::size_t(scan.component[std::size_t(b)])] += std::uint32_t(difference);
      if (record != nullptr) record[b] = std::int16_t(difference);
      coefficients += with;
    }
    if (read) continue;
    if (start >= restart_before) {
      // The MCU read in part is not one of them.
      if (kept != nullptr) kept->resize((marks.size() - 1) * per_mcu);
      break;
    }
    marks.clear();
    if (kept != nullptr) kept->clear();
    sums = {};
    at = start + 1;
  }
  return marks;
}

}  // namespace

std::optional<Joined> read_scan(const Scan& scan, const std::uint8_t* bits, std::uint64_t total,
                                int count, const std::atomic<bool>* stop, const Keep* keep) {
  const std::size_t per_mcu = keep != nullptr ? std::size_t(keep->per_mcu(scan.blocks)) : 0;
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
    Joined::Reader& reader = joined.readers[std::size_t(t)];
    reader.marks = read_mcus(scan, bits, total, from, until(t), t == 0 ? 0 : from + overlap, stop,
                             {}, keep, &reader.kept);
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
      std::vector<std::int16_t> more_kept;
      std::vector<Mark> more =
          read_mcus(scan, bits, total, from.at, std::max(b.back().at, until(t)), 0, stop, from.dc,
                    keep, &more_kept);
      a.insert(a.end(), more.begin() + 1, more.end());
      before.kept.insert(before.kept.end(), more_kept.begin(), more_kept.end());
      if (!meet()) {
        const auto from_mark = past_start();
        if (keep != nullptr) {
          const std::size_t skipped =
              std::min(std::size_t(from_mark - a.begin()) * per_mcu, before.kept.size());
          reader.kept.assign(before.kept.begin() + std::ptrdiff_t(skipped), before.kept.end());
        }
        b.assign(from_mark, a.end());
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

}  // namespace img::detail
