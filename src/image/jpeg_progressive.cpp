#include "image/jpeg_progressive.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <malloc.h>
#endif

#include "image/bit_select.h"
#include "image/jpeg_bands.h"
#include "image/jpeg_coding.h"
#include "image/row_bands.h"
#include "image/row_gate.h"
#include "platform/machine.h"

namespace img::detail {

namespace {

constexpr int kCoefficients = 64;
// Below this much scan data a single decode is as quick as the scans and bands together.
constexpr std::size_t kMinScanBytes = 256 * 1024;
// More scans than this are not worth a thread each.
constexpr int kMaxScans = 64;
// Zero bytes after each scan's bits: a block reads at most a few hundred bytes before its end
// is checked.
constexpr std::size_t kPadding = 4096;
constexpr int kPageBytes = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The tables a baseline encoder uses when it has none of its own (luminance), which code every
// difference and value 8-bit samples give.
constexpr std::array<std::uint8_t, 16> kDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kDcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<std::uint8_t, 16> kAcCounts = {0, 2, 1, 3, 3, 2, 4, 3,
                                                    5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<std::uint8_t, 162> kAcSymbols = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
// The largest size of a DC difference and of an AC value those tables code.
constexpr int kMaxDcSize = 11;
constexpr int kMaxAcSize = 10;

struct Component {
  int id = 0, h = 1, v = 1;
  int blocks_wide = 0, blocks_high = 0;  // the blocks a scan of this component alone codes
  int padded_wide = 0, padded_high = 0;  // the blocks of whole MCUs
  // Of each block: its AC coefficients in zigzag order (the first place unused), which of
  // them are not zero, and its DC coefficient. The DC coefficients are apart, so that the DC
  // scans, which read every block, pass over a fortieth of the memory.
  std::int16_t* coefficients = nullptr;
  std::uint64_t* nonzero = nullptr;
  std::int16_t* dcs = nullptr;
  std::size_t index(int row, int column) const {
    return std::size_t(row) * std::size_t(padded_wide) + std::size_t(column);
  }
  std::int16_t* block(int row, int column) const {
    return coefficients + index(row, column) * kCoefficients;
  }
  std::uint64_t& mask(int row, int column) const { return nonzero[index(row, column)]; }
  std::int16_t& dc(int row, int column) const { return dcs[index(row, column)]; }
};

struct ScanHeader {
  int count = 0;
  std::array<int, 3> component{};  // indices into the frame
  std::array<Huffman, 3> table{};  // each component's DC table (DC scans) or AC table
  int ss = 0, se = 0, ah = 0, al = 0;
  std::size_t data_at = 0, data_end = 0;
  // The scan before this one of each of its components, or -1.
  std::array<int, 3> before{-1, -1, -1};
};

struct Frame {
  int width = 0, height = 0;
  std::vector<Component> components;
  int max_h = 1, max_v = 1;
  int mcus_per_row = 0, mcu_rows = 0, mcu_height = 8;
  bool vertical_context = false;
  std::vector<ScanHeader> scans;
  std::size_t scan_bytes = 0;
  // The file's segments before its first scan as a baseline file's header wants them, and
  // where the height is in it.
  std::string header;
  std::size_t height_at = 0;
};

bool read_frame(const std::uint8_t* segment, std::size_t n, Frame& frame) {
  if (!frame.components.empty() || n < 6 || segment[0] != 8) return false;
  frame.height = int(be16(segment + 1));
  frame.width = int(be16(segment + 3));
  const int count = segment[5];
  if (frame.width == 0 || frame.height == 0 || (count != 1 && count != 3) ||
      n != 6 + 3 * std::size_t(count)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* c = segment + 6 + 3 * i;
    Component component;
    component.id = c[0];
    component.h = count == 1 ? 1 : c[1] >> 4;
    component.v = count == 1 ? 1 : c[1] & 15;
    if ((c[1] >> 4) < 1 || (c[1] >> 4) > 4 || (c[1] & 15) < 1 || (c[1] & 15) > 4 || c[2] > 3) {
      return false;
    }
    for (const Component& other : frame.components) {
      if (other.id == component.id) return false;
    }
    frame.components.push_back(component);
    frame.max_h = std::max(frame.max_h, component.h);
    frame.max_v = std::max(frame.max_v, component.v);
  }
  int blocks = 0;
  for (Component& c : frame.components) {
    const auto across = [](int pixels, int factor, int most) {
      return int((std::int64_t(pixels) * factor + 8 * most - 1) / (8 * most));
    };
    c.blocks_wide = across(frame.width, c.h, frame.max_h);
    c.blocks_high = across(frame.height, c.v, frame.max_v);
    blocks += c.h * c.v;
    if (c.v < frame.max_v) frame.vertical_context = true;
  }
  if (blocks > kMaxMcuBlocks) return false;
  frame.mcus_per_row = (frame.width + 8 * frame.max_h - 1) / (8 * frame.max_h);
  frame.mcu_height = 8 * frame.max_v;
  frame.mcu_rows = (frame.height + frame.mcu_height - 1) / frame.mcu_height;
  for (Component& c : frame.components) {
    c.padded_wide = frame.mcus_per_row * c.h;
    c.padded_high = frame.mcu_rows * c.v;
  }
  return true;
}

// A scan's header, with the tables it uses as they stand now; false when libjpeg would refuse
// it or warn of its progression (`bits` is libjpeg's record of each coefficient's known bits).
bool read_scan(const std::uint8_t* segment, std::size_t n, const std::array<Huffman, 4>& dc,
               const std::array<Huffman, 4>& ac, std::vector<std::array<int, 64>>& bits,
               Frame& frame, ScanHeader& scan) {
  const std::size_t count = n >= 1 ? segment[0] : 0;
  if (frame.components.empty() || count < 1 || count > frame.components.size() ||
      n != 4 + 2 * count) {
    return false;
  }
  scan.count = int(count);
  scan.ss = segment[1 + 2 * count];
  scan.se = segment[2 + 2 * count];
  scan.ah = segment[3 + 2 * count] >> 4;
  scan.al = segment[3 + 2 * count] & 15;
  const bool dc_scan = scan.ss == 0;
  if (dc_scan ? scan.se != 0 : scan.se < scan.ss || scan.se > 63 || count != 1) return false;
  if ((scan.ah != 0 && scan.al != scan.ah - 1) || scan.al > 13) return false;
  int last = -1;
  for (std::size_t i = 0; i < count; ++i) {
    int index = -1;
    for (std::size_t c = 0; c < frame.components.size(); ++c) {
      if (frame.components[c].id == segment[1 + 2 * i]) index = int(c);
    }
    // Each component once, in the frame's order.
    if (index <= last) return false;
    last = index;
    scan.component[i] = index;
    const int dc_table = segment[2 + 2 * i] >> 4, ac_table = segment[2 + 2 * i] & 15;
    if (dc_table > 3 || ac_table > 3) return false;
    if (dc_scan && scan.ah == 0) {
      const Huffman& table = dc[std::size_t(dc_table)];
      if (!table.defined || !dc_symbols_valid(table)) return false;
      scan.table[i] = table;
    } else if (!dc_scan) {
      const Huffman& table = ac[std::size_t(ac_table)];
      if (!table.defined) return false;
      scan.table[i] = table;
    }
    std::array<int, 64>& known = bits[std::size_t(index)];
    if (!dc_scan && known[0] < 0) return false;
    for (int k = scan.ss; k <= scan.se; ++k) {
      if (scan.ah != std::max(known[std::size_t(k)], 0)) return false;
      known[std::size_t(k)] = scan.al;
    }
  }
  if (count > 1) {
    int blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Component& c = frame.components[std::size_t(scan.component[i])];
      blocks += c.h * c.v;
    }
    if (blocks > kMaxMcuBlocks) return false;
  }
  return true;
}

std::optional<Frame> parse(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  Frame frame;
  frame.header = "\xFF\xD8";
  std::array<Huffman, 4> dc, ac;
  std::vector<std::array<int, 64>> bits;
  std::size_t at = 2;
  for (;;) {
    const std::optional<Segment> found = segment_at(data, size, at);
    if (!found) return std::nullopt;
    const std::uint8_t marker = found->marker;
    const bool before_scans = frame.scans.empty();
    if (marker == 0xD9) break;
    const std::uint8_t* segment = found->body;
    const std::size_t n = found->size;
    switch (marker) {
      case 0xDB:  // quantisation tables: libjpeg keeps those of a component's first scan
        if (!before_scans) return std::nullopt;
        frame.header.append(reinterpret_cast<const char*>(data + found->start),
                            found->next - found->start);
        break;
      case 0xC4:  // Huffman tables
        if (!read_huffman_tables(segment, n, dc, &ac)) return std::nullopt;
        break;
      case 0xDD:  // restart interval
        if (n != 2 || be16(segment) != 0) return std::nullopt;
        break;
      case 0xC2: {  // progressive, Huffman-coded
        if (!read_frame(segment, n, frame)) return std::nullopt;
        bits.assign(frame.components.size(), {});
        for (std::array<int, 64>& known : bits) known.fill(-1);
        frame.header += "\xFF\xC0";
        put16(frame.header, n + 2);
        frame.height_at = frame.header.size() + 1;
        frame.header.append(reinterpret_cast<const char*>(segment), n);
        break;
      }
      case 0xDA: {  // a scan
        if (frame.scans.size() >= std::size_t(kMaxScans)) return std::nullopt;
        ScanHeader scan;
        if (!read_scan(segment, n, dc, ac, bits, frame, scan)) return std::nullopt;
        scan.data_at = found->next;
        const std::optional<std::size_t> end = scan_end(data, size, found->next);
        if (!end) return std::nullopt;
        scan.data_end = *end;
        frame.scan_bytes += scan.data_end - scan.data_at;
        for (int i = 0; i < scan.count; ++i) {
          for (int s = int(frame.scans.size()) - 1; s >= 0 && scan.before[std::size_t(i)] < 0;
               --s) {
            const ScanHeader& other = frame.scans[std::size_t(s)];
            for (int j = 0; j < other.count; ++j) {
              if (other.component[std::size_t(j)] == scan.component[std::size_t(i)]) {
                scan.before[std::size_t(i)] = s;
              }
            }
          }
        }
        frame.scans.push_back(scan);
        at = *end;
        continue;
      }
      default:
        // Application data and comments are passed over (those before the scans kept for the
        // colour space libjpeg reads from them); any other frame or marker is not for this.
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) return std::nullopt;
        if (before_scans) {
          frame.header.append(reinterpret_cast<const char*>(data + found->start),
                              found->next - found->start);
        }
        break;
    }
    at = found->next;
  }
  if (frame.components.empty() || frame.scans.empty()) return std::nullopt;
  // Every coefficient known to its last bit: libjpeg smooths the blocks of a file that stops
  // short, which coefficients coded again would not show.
  for (const std::array<int, 64>& known : bits) {
    if (std::any_of(known.begin(), known.end(), [](int b) { return b != 0; })) {
      return std::nullopt;
    }
  }
  // The baseline tables and a scan of every component.
  frame.header += "\xFF\xC4";
  put16(frame.header, 2 + 2 * (1 + 16) + kDcSymbols.size() + kAcSymbols.size());
  frame.header += char(0x00);
  frame.header.append(reinterpret_cast<const char*>(kDcCounts.data()), kDcCounts.size());
  frame.header.append(reinterpret_cast<const char*>(kDcSymbols.data()), kDcSymbols.size());
  frame.header += char(0x10);
  frame.header.append(reinterpret_cast<const char*>(kAcCounts.data()), kAcCounts.size());
  frame.header.append(reinterpret_cast<const char*>(kAcSymbols.data()), kAcSymbols.size());
  frame.header += "\xFF\xDA";
  put16(frame.header, 6 + 2 * frame.components.size());
  frame.header += char(frame.components.size());
  for (const Component& c : frame.components) {
    frame.header += char(c.id);
    frame.header += char(0x00);
  }
  frame.header += char(0);
  frame.header += char(63);
  frame.header += char(0);
  return frame;
}

// A scan's bits, read through a 64-bit window kept in a register: the next bits are at its top.
struct Bits {
  const std::uint8_t* start;
  const std::uint8_t* next = start;  // the first byte not in the window yet
  std::uint64_t window = 0;
  int left = 0;  // bits of the window still to read
  // At least 56 bits in the window again; the data must have 8 readable bytes past `next`.
  void refill() {
    std::uint64_t word;
    std::memcpy(&word, next, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    window |= word >> left;
    next += (63 - left) >> 3;
    left |= 56;
  }
  std::uint64_t read() const { return std::uint64_t(next - start) * 8 - std::uint64_t(left); }
  // Passes over `count` bits the window holds.
  void skip(int count) {
    window <<= count;
    left -= count;
  }
  // The next `count` (0 to 32) bits.
  std::uint32_t take(int count) {
    if (left < count) refill();
    const auto value = std::uint32_t((window >> 1) >> (63 - count));
    window <<= count;
    left -= count;
    return value;
  }
  // The symbol of the next code of `table`, or -1 when the bits are none of its codes.
  int symbol(const Huffman& table) {
    if (left < 32) refill();
    int symbol = 0;
    const int length = read_symbol(table, window, symbol);
    if (length == 0) return -1;
    window <<= length;
    left -= length;
    return symbol;
  }
};

inline int extend(std::uint32_t value, int size) {
  return value < (1u << (size - 1)) ? int(value) - (1 << size) + 1 : int(value);
}

inline std::int16_t shifted(int value, int by) { return std::int16_t(unsigned(value) << by); }

// The positions first to last, as bits of a mask.
inline std::uint64_t span(int first, int last) {
  if (first > last) return 0;
  const std::uint64_t upto = last >= 63 ? ~std::uint64_t(0) : (std::uint64_t(2) << last) - 1;
  return upto & ~((std::uint64_t(1) << first) - 1);
}

// Reads a correction bit for each coefficient of `positions`, lowest first, as libjpeg refines
// them: a bit that is set adds the scan's bit to the magnitude where it is not there already.
inline void correct(std::int16_t* block, std::uint64_t positions, int p1, Bits& in) {
  while (positions != 0) {
    const int count = std::min(std::popcount(positions), 32);
    const std::uint32_t word = in.take(count);
    for (int i = count - 1; i >= 0; --i) {
      const int k = std::countr_zero(positions);
      positions &= positions - 1;
      if ((word >> i & 1) != 0) {
        std::int16_t& c = block[k];
        if ((c & p1) == 0) c = std::int16_t(c >= 0 ? c + p1 : c - p1);
      }
    }
  }
}

// The state of a scan between its blocks.
struct ScanState {
  std::array<int, 3> predictions{};
  std::uint32_t end_of_bands = 0;
};

bool dc_first(const ScanHeader& scan, int i, std::int16_t& dc, ScanState& state, Bits& in) {
  const int size = in.symbol(scan.table[std::size_t(i)]);
  if (size < 0) return false;
  int& prediction = state.predictions[std::size_t(i)];
  if (size != 0) prediction += extend(in.take(size), size);
  dc = shifted(prediction, scan.al);
  return true;
}

bool ac_first(const ScanHeader& scan, std::int16_t* block, std::uint64_t& mask, ScanState& state,
              Bits& in) {
  if (state.end_of_bands > 0) {
    --state.end_of_bands;
    return true;
  }
  const Huffman& table = scan.table[0];
  for (int k = scan.ss; k <= scan.se; ++k) {
    const int symbol = in.symbol(table);
    if (symbol < 0) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size != 0) {
      k += run;
      if (k > scan.se) return false;
      const std::int16_t value = shifted(extend(in.take(size), size), scan.al);
      if (value == 0) return false;
      block[k] = value;
      mask |= std::uint64_t(1) << k;
    } else if (run == 15) {
      k += 15;
    } else {
      state.end_of_bands = (1u << run) + in.take(run) - 1;
      break;
    }
  }
  return true;
}

bool ac_refine(const ScanHeader& scan, std::int16_t* block, std::uint64_t& mask, ScanState& state,
               Bits& in) {
  const int p1 = 1 << scan.al;
  const std::uint64_t known = mask;
  std::uint64_t added = 0;
  int k = scan.ss;
  if (state.end_of_bands == 0) {
    const Huffman& table = scan.table[0];
    while (k <= scan.se) {
      // A code, its sign bit or its run's bits: 31 bits at most, read from one window.
      if (in.left < 32) in.refill();
      const std::uint64_t window = in.window;
      int symbol = 0;
      int used = read_symbol(table, window, symbol);
      if (used == 0) return false;
      const int run = symbol >> 4, size = symbol & 15;
      int value = 0;
      if (size != 0) {
        if (size != 1) return false;
        value = std::int64_t(window << used) < 0 ? p1 : -p1;
        ++used;
      } else if (run != 15) {
        state.end_of_bands =
            (1u << run) + (run == 0 ? 0u : std::uint32_t((window << used) >> (64 - run)));
        in.skip(used + run);
        break;
      }
      in.skip(used);
      // Past the coefficients known not to be zero (a correction bit each) and `run` zeros, to
      // the zero the code is for.
      const std::uint64_t pick = nth_bit(~known & span(k, scan.se), run);
      if (pick == 0) return false;
      const int target = std::countr_zero(pick);
      correct(block, known & (pick - 1) & ~((std::uint64_t(1) << k) - 1), p1, in);
      if (value != 0) {
        block[target] = std::int16_t(value);
        added |= pick;
      }
      k = target + 1;
    }
  }
  if (state.end_of_bands > 0) {
    correct(block, known & span(k, scan.se), p1, in);
    --state.end_of_bands;
  }
  mask = known | added;
  return true;
}

// Every scan's progress in MCU rows, which the scans after it and the bands wait for; a failure
// sets them all past the end, so that no one waits for ever. The scans after a scan wait for
// each of its rows, the bands only for the row where their band ends: those wait on a count of
// their own, raised only when the scan reaches one of those rows, so that the bands are not all
// woken at every row of the last scans.
class Progress {
 public:
  /// `marks[s]`: the rows of scan s that bands wait for.
  explicit Progress(std::vector<std::vector<int>> marks)
      : rows_(marks.size()), marked_(marks.size()), marks_(std::move(marks)) {
    for (auto& rows : marks_) std::sort(rows.begin(), rows.end());
  }
  void publish(std::size_t scan, int rows) {
    const int before = raise(rows_[scan], rows);
    if (before >= rows) return;
    const std::vector<int>& marks = marks_[scan];
    const auto next = std::upper_bound(marks.begin(), marks.end(), before);
    if (next != marks.end() && *next <= rows) raise(marked_[scan], rows);
  }
  // Waits until `scan` has read `rows` MCU rows; false when the decode failed meanwhile.
  bool wait(int scan, int rows) { return wait_on(scan, rows, rows_); }
  // The same for a band, whose `rows` must be one of the scan's marks.
  bool wait_marked(int scan, int rows) { return wait_on(scan, rows, marked_); }
  void fail() {
    failed_.store(true, std::memory_order_release);
    for (std::size_t s = 0; s < rows_.size(); ++s) {
      raise(rows_[s], INT_MAX);
      raise(marked_[s], INT_MAX);
    }
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  // Never lowers a count, so that one a failure set past the end stays there; returns the
  // count before.
  static int raise(std::atomic<int>& done, int rows) {
    int now = done.load(std::memory_order_relaxed);
    while (now < rows) {
      if (done.compare_exchange_weak(now, rows, std::memory_order_release,
                                     std::memory_order_relaxed)) {
        done.notify_all();
        return now;
      }
    }
    return now;
  }
  bool wait_on(int scan, int rows, std::vector<std::atomic<int>>& counts) {
    if (scan < 0) return !failed_.load(std::memory_order_relaxed);
    std::atomic<int>& done = counts[std::size_t(scan)];
    for (int now = done.load(std::memory_order_acquire); now < rows;
         now = done.load(std::memory_order_acquire)) {
      done.wait(now, std::memory_order_acquire);
    }
    return !failed_.load(std::memory_order_acquire);
  }

  std::vector<std::atomic<int>> rows_;
  std::vector<std::atomic<int>> marked_;
  std::vector<std::vector<int>> marks_;
  std::atomic<bool> failed_{false};
};

// Reads scan `index`, each MCU row once the scans before it have read it.
bool read_scan_data(const std::uint8_t* data, const Frame& frame, std::size_t index,
                    Progress& progress, const std::atomic<bool>* stop) {
  const ScanHeader& scan = frame.scans[index];
  const std::size_t stuffed = scan.data_end - scan.data_at;
  std::vector<std::uint8_t> bytes(stuffed + kPadding, 0);
  const std::size_t kept = unstuff_range(data + scan.data_at, 0, stuffed, bytes.data());
  const std::uint64_t total = std::uint64_t(kept) * 8;
  Bits in{bytes.data()};
  ScanState state;
  const bool dc_scan = scan.ss == 0;
  const auto read_block = [&](int i, int row, int column) {
    const Component& c = frame.components[std::size_t(scan.component[std::size_t(i)])];
    if (dc_scan) {
      std::int16_t& dc = c.dc(row, column);
      if (scan.ah == 0) return dc_first(scan, i, dc, state, in);
      dc = std::int16_t(dc | (in.take(1) << scan.al));
      return true;
    }
    return scan.ah == 0 ? ac_first(scan, c.block(row, column), c.mask(row, column), state, in)
                        : ac_refine(scan, c.block(row, column), c.mask(row, column), state, in);
  };
  const auto stopped = [&] {
    return progress.failed() || (stop != nullptr && stop->load(std::memory_order_relaxed));
  };
  if (scan.count > 1) {
    for (int m = 0; m < frame.mcu_rows; ++m) {
      for (int i = 0; i < scan.count; ++i) {
        if (!progress.wait(scan.before[std::size_t(i)], m + 1)) return false;
      }
      if (stopped()) return false;
      for (int x = 0; x < frame.mcus_per_row; ++x) {
        for (int i = 0; i < scan.count; ++i) {
          const Component& c = frame.components[std::size_t(scan.component[std::size_t(i)])];
          for (int by = 0; by < c.v; ++by) {
            for (int bx = 0; bx < c.h; ++bx) {
              if (!read_block(i, m * c.v + by, x * c.h + bx)) return false;
            }
          }
        }
        if (in.read() > total) return false;
      }
      progress.publish(index, m + 1);
    }
  } else {
    const Component& c = frame.components[std::size_t(scan.component[0])];
    for (int y = 0; y < c.blocks_high; ++y) {
      if (!progress.wait(scan.before[0], y / c.v + 1)) return false;
      if (stopped()) return false;
      for (int x = 0; x < c.blocks_wide; ++x) {
        if (!read_block(0, y, x) || in.read() > total) return false;
      }
      if ((y + 1) % c.v == 0) progress.publish(index, (y + 1) / c.v);
    }
  }
  // libjpeg complains of whole bytes left before the next marker.
  if (total - in.read() >= 8) return false;
  progress.publish(index, frame.mcu_rows);
  return true;
}

inline int size_of(int value) {
  return value == 0 ? 0 : std::bit_width(unsigned(value < 0 ? -value : value));
}

// Codes a block as a baseline scan does; false when a difference or value is beyond the tables.
bool write_block(int dc_value, const std::int16_t* block, std::uint64_t mask, int& prediction,
                 const Huffman& dc, const Huffman& ac, BitWriter& out) {
  const int difference = dc_value - prediction;
  prediction = dc_value;
  int size = size_of(difference);
  if (size > kMaxDcSize) return false;
  out.put(std::uint32_t(dc.code[std::size_t(size)]) << size |
              (std::uint32_t(difference < 0 ? difference - 1 : difference) & ((1u << size) - 1)),
          dc.code_length[std::size_t(size)] + size);
  int last = 0;
  for (std::uint64_t left = mask & ~std::uint64_t(1); left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    int run = k - last - 1;
    for (; run > 15; run -= 16) out.put(ac.code[0xF0], ac.code_length[0xF0]);
    const int value = block[k];
    size = size_of(value);
    if (size > kMaxAcSize) return false;
    const auto symbol = std::size_t(run << 4 | size);
    out.put(std::uint32_t(ac.code[symbol]) << size |
                (std::uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1)),
            ac.code_length[symbol] + size);
    last = k;
  }
  if (last < 63) out.put(ac.code[0], ac.code_length[0]);
  return true;
}

// MCU rows [first, last) coded again as a baseline JPEG of their own.
std::optional<std::string> band_file(const Frame& frame, const Huffman& dc, const Huffman& ac,
                                     int first, int last) {
  const int height = std::min(frame.height, last * frame.mcu_height) - first * frame.mcu_height;
  std::size_t blocks = 0;
  for (const Component& c : frame.components) {
    blocks += std::size_t(c.padded_wide) * std::size_t(c.v) * std::size_t(last - first);
  }
  BitWriter out;
  out.reserve(blocks * 24 + 1024);
  std::array<int, 3> predictions{};
  if (frame.components.size() == 1) {
    const Component& c = frame.components[0];
    const int bottom = std::min(c.blocks_high, last);
    for (int y = first; y < bottom; ++y) {
      for (int x = 0; x < c.blocks_wide; ++x) {
        if (!write_block(c.dc(y, x), c.block(y, x), c.mask(y, x), predictions[0], dc, ac, out)) {
          return std::nullopt;
        }
      }
    }
  } else {
    for (int m = first; m < last; ++m) {
      for (int x = 0; x < frame.mcus_per_row; ++x) {
        for (std::size_t i = 0; i < frame.components.size(); ++i) {
          const Component& c = frame.components[i];
          for (int by = 0; by < c.v; ++by) {
            for (int bx = 0; bx < c.h; ++bx) {
              const int row = m * c.v + by, column = x * c.h + bx;
              if (!write_block(c.dc(row, column), c.block(row, column), c.mask(row, column),
                               predictions[i], dc, ac, out)) {
                return std::nullopt;
              }
            }
          }
        }
      }
    }
  }
  const std::vector<std::uint8_t>& coded = out.finish();
  std::string file;
  file.reserve(frame.header.size() + coded.size() + 2);
  file = frame.header;
  file[frame.height_at] = char(height >> 8);
  file[frame.height_at + 1] = char(height & 0xFF);
  file.append(reinterpret_cast<const char*>(coded.data()), coded.size());
  file += "\xFF\xD9";
  return file;
}

// Memory for the coefficients and masks of every component, in one block whose pages the
// threads touch first between them.
struct Coefficients {
  struct Free {
    void operator()(void* p) const {
#ifdef _WIN32
      _aligned_free(p);
#else
      std::free(p);
#endif
    }
  };
  std::unique_ptr<void, Free> memory;
  std::size_t bytes = 0;
};

std::optional<Coefficients> allocate(Frame& frame) {
  std::size_t bytes = 0;
  for (const Component& c : frame.components) {
    const std::size_t blocks = std::size_t(c.padded_wide) * std::size_t(c.padded_high);
    bytes += blocks * ((kCoefficients + 1) * sizeof(std::int16_t) + sizeof(std::uint64_t));
  }
  Coefficients coefficients;
  // In pages of 2 MiB where the system has them: the first touch of 24,000 small pages took
  // 10-20 ms of a 15-megapixel photo's decode.
  bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
#ifdef _WIN32
  coefficients.memory.reset(_aligned_malloc(bytes, kHugePage));
#else
  coefficients.memory.reset(std::aligned_alloc(kHugePage, bytes));
#endif
  if (!coefficients.memory) return std::nullopt;
#ifdef __linux__
  madvise(coefficients.memory.get(), bytes, MADV_HUGEPAGE);
#endif
  coefficients.bytes = bytes;
  auto* at = static_cast<std::uint8_t*>(coefficients.memory.get());
  for (Component& c : frame.components) {
    const std::size_t blocks = std::size_t(c.padded_wide) * std::size_t(c.padded_high);
    c.coefficients = reinterpret_cast<std::int16_t*>(at);
    at += blocks * kCoefficients * sizeof(std::int16_t);
  }
  for (Component& c : frame.components) {
    const std::size_t blocks = std::size_t(c.padded_wide) * std::size_t(c.padded_high);
    c.nonzero = reinterpret_cast<std::uint64_t*>(at);
    at += blocks * sizeof(std::uint64_t);
  }
  for (Component& c : frame.components) {
    const std::size_t blocks = std::size_t(c.padded_wide) * std::size_t(c.padded_high);
    c.dcs = reinterpret_cast<std::int16_t*>(at);
    at += blocks * sizeof(std::int16_t);
  }
  return coefficients;
}

}  // namespace

bool decode_progressive_jpeg(const std::uint8_t* data, std::size_t size, int scale, int width,
                             int height, int components,
                             const std::function<std::uint8_t*()>& output, int bands,
                             const std::atomic<bool>* stop, RowGate* rows) {
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) return false;
  std::optional<Frame> parsed = parse(data, size);
  if (!parsed) return false;
  Frame& frame = *parsed;
  const int decoded_width = (frame.width + scale - 1) / scale;
  if (int(frame.components.size()) != components ||
      (width != decoded_width && width != frame.width / scale) ||
      (height != (frame.height + scale - 1) / scale && height != frame.height / scale) ||
      width < 1 || height < 1) {
    return false;
  }
  const int cores = int(std::max(1u, platform::usable_cores()));
  const bool forced = bands > 0;
  if (!forced) {
    if (frame.scan_bytes < kMinScanBytes || cores < kMinBandCores) return false;
    bands = cores;
  }
  const BandDecodeSlot slot;
  if (!slot.taken() && !forced) return false;
  const RowBands split = mcu_row_bands(frame.mcu_rows, bands);
  const int rows_each = split.rows_each;
  bands = split.count;

  std::optional<Coefficients> coefficients = allocate(frame);
  if (!coefficients) return false;
  Huffman dc, ac;
  build_huffman(kDcCounts.data(), kDcSymbols.data(), int(kDcSymbols.size()), dc);
  build_huffman(kAcCounts.data(), kAcSymbols.data(), int(kAcSymbols.size()), ac);

  const int scans = int(frame.scans.size());
  const int threads = scans + bands;
  // The last scan of each component, which a band waits for.
  std::vector<int> last_scan(frame.components.size(), -1);
  for (int s = 0; s < scans; ++s) {
    const ScanHeader& scan = frame.scans[std::size_t(s)];
    for (int i = 0; i < scan.count; ++i) last_scan[std::size_t(scan.component[std::size_t(i)])] = s;
  }
  const int context = frame.vertical_context ? 1 : 0;
  // A band of rows [first, last) is decoded from rows [from, to): one more on either side where
  // a component is subsampled vertically.
  const auto band_rows = [&](int band) {
    const int first = band * rows_each, last = std::min(frame.mcu_rows, first + rows_each);
    return std::array<int, 4>{first, last, std::max(0, first - context),
                              std::min(frame.mcu_rows, last + context)};
  };
  std::vector<std::vector<int>> marks(static_cast<std::size_t>(scans));
  for (int band = 0; band < bands; ++band) {
    for (const int s : last_scan) {
      if (s >= 0) marks[std::size_t(s)].push_back(band_rows(band)[3]);
    }
  }
  Progress progress{std::move(marks)};
  const int rows_per_mcu_row = frame.mcu_height / scale;
  std::uint8_t* out = output();
  const std::size_t stride = std::size_t(decoded_width) * std::size_t(components);
  const std::size_t row_bytes = std::size_t(width) * std::size_t(components);
  std::vector<char> done(std::size_t(threads), 0);
  // Thread t reads scan t, or decodes band t - scans once every scan has read its rows.
  const auto decode_part = [&](int t) {
    if (t < scans) {
      done[std::size_t(t)] = read_scan_data(data, frame, std::size_t(t), progress, stop);
      if (!done[std::size_t(t)]) progress.fail();
      return;
    }
    const int band = t - scans;
    const auto [first, last, from, to] = band_rows(band);
    for (const int s : last_scan) {
      if (!progress.wait_marked(s, to)) return;
    }
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    const std::optional<std::string> file = band_file(frame, dc, ac, from, to);
    if (!file) {
      progress.fail();
      return;
    }
    const int top = first * rows_per_mcu_row;
    const int bottom = std::min(height, last * rows_per_mcu_row);
    std::vector<std::uint8_t> scratch(stride);
    done[std::size_t(t)] =
        decode_band_file(stop, *file, scale, width, components, (first - from) * rows_per_mcu_row,
                         bottom - top, out + std::size_t(top) * row_bytes, stride, scratch.data());
    if (!done[std::size_t(t)]) {
      progress.fail();
    } else if (rows != nullptr) {
      rows->rows_done(top, bottom);
    }
  };
  std::barrier<> touched(threads);
  run_row_bands(RowBands{threads, 1}, threads, [&](int t, int, int) {
    // The coefficients cleared, and so their pages first touched, by every thread a part.
    {
      auto* memory = static_cast<std::uint8_t*>(coefficients->memory.get());
      const std::size_t pages = coefficients->bytes / kPageBytes;
      const std::size_t from = pages * std::size_t(t) / std::size_t(threads);
      const std::size_t to = pages * std::size_t(t + 1) / std::size_t(threads);
      std::memset(memory + from * kPageBytes, 0, (to - from) * kPageBytes);
    }
    touched.arrive_and_wait();
    try {
      decode_part(t);
    } catch (...) {
      done[std::size_t(t)] = 0;
      progress.fail();
    }
  });
  return std::find(done.begin(), done.end(), 0) == done.end();
}

}  // namespace img::detail
