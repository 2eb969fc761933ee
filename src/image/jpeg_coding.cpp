/*
 * Splits JPEG bytes into segments, Huffman tables and scan bits, and writes bit ranges back as
 * entropy-coded data. segment_at steps through the marker segments, and read_huffman_tables passes
 * each table of a DHT body to build_huffman. scan_end bounds the coded data, from which
 * unstuff_range drops the stuffed zeros so that bits can be addressed by offset;
 * BitWriter::put_bits copies such a range and stuffs it again. refuse_warnings turns libjpeg's
 * errors and warnings into jumps.
 */
#include "image/jpeg_coding.h"

#include <algorithm>
#include <cstring>

namespace img::detail {

YccTables::YccTables() {
  constexpr int kBits = 16;
  constexpr std::int64_t kHalf = std::int64_t(1) << (kBits - 1);
  auto fix = [](double x) { return std::int64_t(x * double(1 << kBits) + 0.5); };
  for (int i = 0; i < 256; ++i) {
    const std::int64_t x = i - 128;
    cr_r[std::size_t(i)] = int((fix(1.40200) * x + kHalf) >> kBits);
    cb_b[std::size_t(i)] = int((fix(1.77200) * x + kHalf) >> kBits);
    // The green terms stay in 16-bit fixed point and ycc_to_rgb shifts their sum, so green is
    // rounded once; the half is in cb_g alone for that reason.
    cr_g[std::size_t(i)] = int(-fix(0.71414) * x);
    cb_g[std::size_t(i)] = int(-fix(0.34414) * x + kHalf);
  }
}

const YccTables& ycc_tables() {
  static const YccTables tables;
  return tables;
}

bool build_huffman(const std::uint8_t* counts, const std::uint8_t* symbols, int total,
                   Huffman& table) {
  // Clearing first leaves `defined` false when the counts are refused midway, though some entries
  // are already filled.
  table = Huffman{};
  std::copy(symbols, symbols + total, table.symbols.begin());
  std::int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = counts[length - 1];
    // Added to a code of this length, this gives its symbol's index. With two codes of length 2,
    // length 3 starts at code 4 and index 2: the offset is -2, and code 5 finds symbol 3.
    table.offset[std::size_t(length)] = index - code;
    for (int i = 0; i < count; ++i, ++index, ++code) {
      // A code space used beyond its lengths is no prefix code.
      if (code >= (1 << length)) return false;
      if (length <= kHuffmanFastBits) {
        // Every 9-bit value that begins with the code gets an entry: code 101 of length 3 fills
        // 320 to 383.
        const int first = code << (kHuffmanFastBits - length);
        const int span = 1 << (kHuffmanFastBits - length);
        for (int k = 0; k < span; ++k) {
          table.fast_length[std::size_t(first + k)] = std::uint8_t(length);
          table.fast_symbol[std::size_t(first + k)] = symbols[index];
        }
      }
      // A symbol listed twice keeps its first code, as an encoder would use.
      if (table.code_length[symbols[index]] == 0) {
        table.code[symbols[index]] = std::uint16_t(code);
        table.code_length[symbols[index]] = std::uint8_t(length);
      }
    }
    table.max_code[std::size_t(length)] = count > 0 ? code - 1 : -1;
    code <<= 1;
  }
  table.defined = true;
  return true;
}

bool read_huffman_tables(const std::uint8_t* p, std::size_t n, std::array<Huffman, 4>& dc,
                         std::array<Huffman, 4>* ac) {
  std::size_t at = 0;
  while (at < n) {
    if (at + 17 > n) return false;
    const int kind = p[at] >> 4, slot = p[at] & 15;
    if (kind > 1 || slot > 3) return false;
    int total = 0;
    for (int i = 0; i < 16; ++i) total += p[at + 1 + std::size_t(i)];
    if (total > 256 || at + 17 + std::size_t(total) > n) return false;
    Huffman* table = kind == 0       ? &dc[std::size_t(slot)]
                     : ac != nullptr ? &(*ac)[std::size_t(slot)]
                                     : nullptr;
    // Without `ac`, an AC table is stepped over with only its size checked. Tables read before a
    // malformed one stay changed.
    if (table != nullptr && !build_huffman(p + at + 1, p + at + 17, total, *table)) return false;
    at += 17 + std::size_t(total);
  }
  return true;
}

std::size_t unstuff_range(const std::uint8_t* data, std::size_t first, std::size_t last,
                          std::uint8_t* out) {
  if (first > 0 && first < last && data[first - 1] == 0xFF) ++first;
  const std::uint8_t* p = data + first;
  const std::uint8_t* end = data + last;
  std::size_t kept = 0;
  while (p < end) {
    const auto* mark = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, std::size_t(end - p)));
    const std::uint8_t* stop = mark != nullptr ? mark + 1 : end;
    if (out != nullptr) std::memcpy(out + kept, p, std::size_t(stop - p));
    kept += std::size_t(stop - p);
    // When the range ends on 0xFF its zero lies outside, and the call for the next range skips it
    // by looking at the byte before `first`.
    p = stop < end ? stop + 1 : stop;  // past the stuffed zero
  }
  return kept;
}

void BitWriter::put_bits(const std::uint8_t* data, std::uint64_t from, std::uint64_t to) {
  // Up to the writer's next whole byte bit by bit, then whole bytes shifted out of `data` 56 bits
  // at a time and stuffed a run at a time, then the last bits.
  put_bytes();
  // With 3 bits pending, 5 complete the byte; with none pending the remainder makes this 0.
  const std::uint64_t lead = std::min<std::uint64_t>((8 - std::uint64_t(have_)) % 8, to - from);
  if (lead > 0) put(std::uint32_t(bits_at(data, from) >> (64 - lead)), int(lead));
  from += lead;
  put_bytes();
  if (have_ != 0) return;  // all the bits fitted before the byte was whole
  const std::uint64_t whole = (to - from) / 8;
  // The loop stores 7 bytes a turn and can run up to 6 past `whole`, hence the spare room.
  std::vector<std::uint8_t> raw(std::size_t(whole) + 8);
  for (std::uint64_t k = 0; k < whole; k += 7) {
    const std::uint64_t word = bits_at(data, from + k * 8);
    for (int i = 0; i < 7; ++i)
      raw[std::size_t(k) + std::size_t(i)] = std::uint8_t(word >> (56 - 8 * i));
  }
  const std::uint8_t* p = raw.data();
  const std::uint8_t* end = p + whole;
  while (p < end) {
    const auto* mark = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, std::size_t(end - p)));
    const std::uint8_t* stop = mark != nullptr ? mark + 1 : end;
    bytes_.insert(bytes_.end(), p, stop);
    // These bytes bypass put_byte, so the zero is stuffed here.
    if (mark != nullptr) bytes_.push_back(0);
    p = stop;
  }
  from += whole * 8;
  // Fewer than 8 bits are left, and they wait in the buffer for the next put or finish. With none
  // left the shift would be by 64, which is undefined.
  if (from < to) put(std::uint32_t(bits_at(data, from) >> (64 - (to - from))), int(to - from));
}

std::optional<Segment> segment_at(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at >= size || data[at] != 0xFF) return std::nullopt;
  while (at < size && data[at] == 0xFF) ++at;
  if (at >= size) return std::nullopt;
  Segment segment;
  segment.marker = data[at];
  segment.start = at - 1;
  if (segment.marker == 0xD9) {
    segment.next = at + 1;
    return segment;
  }
  if (at + 3 > size) return std::nullopt;
  // The length counts its own two bytes but not the marker, so a body of 15 bytes is stored as 17.
  const std::size_t length = be16(data + at + 1);
  if (length < 2 || at + 1 + length > size) return std::nullopt;
  segment.body = data + at + 3;
  segment.size = length - 2;
  segment.next = at + 1 + length;
  return segment;
}

std::optional<std::size_t> scan_end(const std::uint8_t* data, std::size_t size, std::size_t at) {
  while (at + 1 < size) {
    // The search leaves out the last byte so that the byte after a found 0xFF can be read.
    const auto* mark =
        static_cast<const std::uint8_t*>(std::memchr(data + at, 0xFF, size - at - 1));
    if (mark == nullptr) return std::nullopt;
    at = std::size_t(mark - data);
    const std::uint8_t next = data[at + 1];
    if (next == 0x00) {
      at += 2;
      continue;
    }
    if (next >= 0xD0 && next <= 0xD7) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

namespace {

[[noreturn]] void refused(j_common_ptr cinfo) {
  // The cast holds because `manager` is the first member of Refusal. libjpeg requires that
  // error_exit does not return.
  std::longjmp(reinterpret_cast<Refusal*>(cinfo->err)->jump, 1);
}

void warned(j_common_ptr cinfo, int level) {
  // libjpeg passes -1 for warnings about corrupt data and 0 or more for trace messages, which are
  // dropped.
  if (level < 0) refused(cinfo);
}

}  // namespace

// `refusal` must outlive the use of `cinfo`, and its jump must be set before libjpeg can fail.
void refuse_warnings(jpeg_decompress_struct& cinfo, Refusal& refusal) {
  cinfo.err = jpeg_std_error(&refusal.manager);
  refusal.manager.error_exit = refused;
  refusal.manager.emit_message = warned;
}

}  // namespace img::detail
