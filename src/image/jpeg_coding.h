#pragma once

// What the JPEG decoders that take a file apart share: Huffman tables as DHT segments give them,
// entropy-coded bytes written a bit at a time, and libjpeg's errors and warnings caught.

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace img::detail {

constexpr int kHuffmanFastBits = 9;
/// The blocks of an MCU, as the standard bounds them.
constexpr int kMaxMcuBlocks = 10;

/// The big-endian 16-bit number at p, as marker segments store their lengths and sizes.
inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

/// Appends `value` as a big-endian 16-bit number.
inline void put16(std::string& out, std::size_t value) {
  out += char(value >> 8);
  out += char(value & 0xFF);
}

/// The 64 bits of `data` from bit `at` on, the first in the top bit; 8 bytes from byte at / 8
/// must be readable.
inline std::uint64_t bits_at(const std::uint8_t* data, std::uint64_t at) {
  std::uint64_t word;
  std::memcpy(&word, data + (at >> 3), sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word << (at & 7);
}

/// Bytes [first, last) of entropy-coded data with their stuffed zero bytes taken out, into `out`
/// unless it is null; how many there are. A stuffed zero at `first` belongs to the range before.
std::size_t unstuff_range(const std::uint8_t* data, std::size_t first, std::size_t last,
                          std::uint8_t* out);

/// A Huffman table with what decoding and encoding need.
struct Huffman {
  bool defined = false;
  // Of a code whose first 9 bits are the index: its length (0 when longer) and its symbol.
  std::array<std::uint8_t, 1 << kHuffmanFastBits> fast_length{};
  std::array<std::uint8_t, 1 << kHuffmanFastBits> fast_symbol{};
  std::array<std::int32_t, 17> max_code{};  // largest code of each length, -1 when none
  std::array<std::int32_t, 17> offset{};    // code minus this is the symbol's index
  std::array<std::uint8_t, 256> symbols{};
  // Of each symbol: its code and the code's length (0: the table has no code for it).
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> code_length{};
};

/// Builds a table from a DHT segment's 16 counts and its symbols; false when the counts are no
/// prefix code.
bool build_huffman(const std::uint8_t* counts, const std::uint8_t* symbols, int total,
                   Huffman& table);

/// The length of the code at the top of `word` (0 when it is none of the table's) and its symbol.
inline int read_symbol(const Huffman& table, std::uint64_t word, int& symbol) {
  const auto head = std::size_t(word >> (64 - kHuffmanFastBits));
  int length = table.fast_length[head];
  if (length != 0) {
    symbol = table.fast_symbol[head];
    return length;
  }
  for (length = kHuffmanFastBits + 1; length <= 16; ++length) {
    const auto code = std::int32_t(word >> (64 - length));
    if (code <= table.max_code[std::size_t(length)]) {
      symbol = table.symbols[std::size_t(code + table.offset[std::size_t(length)])];
      return length;
    }
  }
  return 0;
}

/// libjpeg's YCbCr to RGB tables: 16-bit fixed point, each product rounded as its tables round
/// it.
struct YccTables {
  std::array<int, 256> cr_r{}, cb_b{}, cr_g{}, cb_g{};
  YccTables();
};
const YccTables& ycc_tables();

inline std::uint8_t clamp_byte(int value) {
  return std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

/// One pixel converted as libjpeg converts it, clamped as it clamps it.
inline void ycc_to_rgb(const YccTables& t, int y, int cb, int cr, std::uint8_t* rgb) {
  rgb[0] = clamp_byte(y + t.cr_r[std::size_t(cr)]);
  rgb[1] = clamp_byte(y + ((t.cb_g[std::size_t(cb)] + t.cr_g[std::size_t(cr)]) >> 16));
  rgb[2] = clamp_byte(y + t.cb_b[std::size_t(cb)]);
}

/// Whether libjpeg takes `table` as a DC table: its symbols must all be sizes.
inline bool dc_symbols_valid(const Huffman& table) {
  return std::all_of(table.code_length.begin() + 16, table.code_length.end(),
                     [](std::uint8_t length) { return length == 0; });
}

/// Reads the tables of a DHT segment's body into their slots (DC tables into `dc`, AC tables
/// into `ac` unless it is null); false when the segment is malformed.
bool read_huffman_tables(const std::uint8_t* p, std::size_t n, std::array<Huffman, 4>& dc,
                         std::array<Huffman, 4>* ac);

/// Bits written into entropy-coded bytes, a zero stuffed after each 0xFF.
class BitWriter {
 public:
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  /// Appends the low `count` (0 to 32) bits of `bits`; they go out 32 at a time.
  void put(std::uint32_t bits, int count) {
    if (count == 0) return;
    buffer_ = buffer_ << count | (bits & std::uint32_t((std::uint64_t(1) << count) - 1));
    have_ += count;
    if (have_ >= 32) put_word();
  }
  /// Appends bits [from, to) of `data`, read most significant bit first, with 16 readable
  /// bytes past the bit `to`.
  void put_bits(const std::uint8_t* data, std::uint64_t from, std::uint64_t to);
  /// The bytes, the last one padded with ones.
  std::vector<std::uint8_t>& finish() {
    put_bytes();
    if (have_ > 0) put((1u << (8 - have_)) - 1, 8 - have_);
    put_bytes();
    return bytes_;
  }

 private:
  // The 32 oldest bits of the buffer: as they are when none of their bytes is 0xFF.
  void put_word() {
    have_ -= 32;
    const auto word = std::uint32_t(buffer_ >> have_);
    if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
      const std::size_t size = bytes_.size();
      bytes_.resize(size + 4);
      const std::uint32_t big =
          std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
      std::memcpy(bytes_.data() + size, &big, sizeof big);
      return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) put_byte(std::uint8_t(word >> shift));
  }
  // The whole bytes of the buffer, leaving fewer than 8 bits.
  void put_bytes() {
    while (have_ >= 8) {
      have_ -= 8;
      put_byte(std::uint8_t(buffer_ >> have_));
    }
  }
  void put_byte(std::uint8_t byte) {
    bytes_.push_back(byte);
    if (byte == 0xFF) bytes_.push_back(0);
  }
  std::vector<std::uint8_t> bytes_;
  std::uint64_t buffer_ = 0;
  int have_ = 0;  // bits of the buffer not written yet, fewer than 32
};

/// A marker segment of a JPEG file.
struct Segment {
  std::uint8_t marker = 0;
  std::size_t start = 0;  // offset of the 0xFF just before the marker
  const std::uint8_t* body = nullptr;
  std::size_t size = 0;  // of the body
  std::size_t next = 0;  // offset where the next segment begins
};

/// The marker segment at offset `at`, fill bytes before its marker passed over; the end of the
/// image (0xD9) has no body. Nothing when the bytes there are no segment or it runs past the end.
std::optional<Segment> segment_at(const std::uint8_t* data, std::size_t size, std::size_t at);

/// Where a scan's entropy-coded data that starts at `at` ends: at the first marker. Nothing when
/// the data holds a restart marker or no marker follows it.
std::optional<std::size_t> scan_end(const std::uint8_t* data, std::size_t size, std::size_t at);

/// libjpeg's error manager with a jump target: an error, and a warning too, end the decode by a
/// longjmp to `jump`, which the decoding function set with setjmp.
struct Refusal {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

/// Makes every error and warning of `cinfo` jump to refusal.jump.
void refuse_warnings(jpeg_decompress_struct& cinfo, Refusal& refusal);

/// Runs body(cinfo) on a decompressor of the `size` bytes at `data`, its header read: what body
/// returns, or false when libjpeg refuses the file or warns on the way. Plain data only in body:
/// libjpeg's jump skips no destructor.
template <class Body>
bool with_jpeg(const std::uint8_t* data, std::size_t size, Body&& body) {
  jpeg_decompress_struct cinfo{};
  Refusal refusal{};
  refuse_warnings(cinfo, refusal);
  if (setjmp(refusal.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool result = body(cinfo);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

}  // namespace img::detail
