#include "image/jpeg_components.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "image/jpeg_coding.h"
#include "image/row_bands.h"

namespace img::detail {

namespace {

constexpr int kMaxComponents = 4;
constexpr int kCoefficients = 64;

// Entropy-coded bytes with their stuffed zero bytes taken out, read a bit at a time.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : bytes_(size + kPadding) {
    const std::size_t kept = unstuff_range(data, 0, size, bytes_.data());
    bits_ = kept * 8;
    // Ones past the end, as an encoder pads its last byte, so that a peek never reads beyond.
    std::fill(bytes_.begin() + std::ptrdiff_t(kept), bytes_.end(), 0xFF);
  }

  // The next `count` (1 to 16) bits, not consumed, padded with ones past the end.
  std::uint32_t peek(int count) const {
    const std::uint8_t* p = bytes_.data() + (at_ >> 3);
    const std::uint32_t word =
        std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return (word << (at_ & 7)) >> (32 - count);
  }
  // Consumes `count` bits; false when the data ends before them.
  bool skip(int count) {
    at_ += std::size_t(count);
    return at_ <= bits_;
  }

 private:
  static constexpr std::size_t kPadding = 8;
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
  std::size_t at_ = 0;
};

// One Huffman code and the extra bits its symbol asks for, moved from the reader to a writer.
// False when the data ends first or the bits are none of the table's codes.
bool copy_coded(BitReader& in, const Huffman& table, BitWriter& out) {
  const std::uint32_t head = in.peek(kHuffmanFastBits);
  int length = table.fast_length[head];
  int symbol = 0;
  std::uint32_t code = 0;
  if (length != 0) {
    symbol = table.fast_symbol[head];
    code = head >> (kHuffmanFastBits - length);
  } else {
    for (length = kHuffmanFastBits + 1; length <= 16; ++length) {
      code = in.peek(length);
      if (std::int32_t(code) <= table.max_code[std::size_t(length)]) break;
    }
    if (length > 16) return false;
    symbol = table.symbols[std::size_t(std::int32_t(code) + table.offset[std::size_t(length)])];
  }
  if (symbol > 15 || !in.skip(length)) return false;
  out.put(code, length);
  if (symbol > 0) {
    const std::uint32_t extra = in.peek(symbol);
    if (!in.skip(symbol)) return false;
    out.put(extra, symbol);
  }
  return true;
}

struct FrameComponent {
  int id = 0;
  int quant_table = 0;
};

struct Frame {
  bool seen = false;
  int width = 0, height = 0;
  std::vector<FrameComponent> components;
};

struct ScanHeader {
  std::vector<int> components;  // indices into the frame
  std::vector<std::uint8_t> table_bytes;
  int ss = 0, se = 0, ah = 0, al = 0;
};

std::string scan_segment(int id, std::uint8_t tables, const ScanHeader& scan) {
  std::string out = "\xFF\xDA";
  put16(out, 8);
  out += char(1);
  out += char(id);
  out += char(tables);
  out += char(scan.ss);
  out += char(scan.se);
  out += char(scan.ah << 4 | scan.al);
  return out;
}

// Splits an interleaved DC scan into one scan per component, appended to the streams.
bool split_dc_scan(const std::uint8_t* data, std::size_t size, const Frame& frame,
                   const ScanHeader& scan, const std::array<Huffman, 4>& dc_tables,
                   std::vector<std::string>& streams) {
  const std::size_t count = scan.components.size();
  std::vector<BitWriter> writers(count);
  std::vector<const Huffman*> tables(count);
  for (std::size_t i = 0; i < count; ++i) {
    tables[i] = &dc_tables[std::size_t(scan.table_bytes[i] >> 4)];
    if (scan.ah == 0 && !tables[i]->defined) return false;
  }
  // Every component is full size: an interleaved MCU is one block of each, in raster order, as
  // the blocks of a scan of that component alone.
  const std::uint64_t blocks =
      std::uint64_t((frame.width + 7) / 8) * std::uint64_t((frame.height + 7) / 8);
  BitReader in(data, size);
  for (std::uint64_t block = 0; block < blocks; ++block) {
    for (std::size_t i = 0; i < count; ++i) {
      if (scan.ah == 0) {
        if (!copy_coded(in, *tables[i], writers[i])) return false;
      } else {
        const std::uint32_t bit = in.peek(1);
        if (!in.skip(1)) return false;
        writers[i].put(bit, 1);
      }
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t>& bytes = writers[i].finish();
    const int index = scan.components[i];
    std::string& stream = streams[std::size_t(index)];
    stream += scan_segment(frame.components[std::size_t(index)].id, scan.table_bytes[i], scan);
    stream.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> jpeg_component_streams(const std::uint8_t* data,
                                                               std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  std::string before_frame;  // the tables defined before the frame header
  std::vector<std::string> streams;
  Frame frame;
  std::array<Huffman, 4> dc_tables;
  // Per component and coefficient: -1 until a scan first codes it, then the bits still to come.
  std::vector<std::array<int, kCoefficients>> low_bits;
  auto all_streams = [&](const std::uint8_t* segment, std::size_t length) {
    const auto* text = reinterpret_cast<const char*>(segment);
    if (!frame.seen) before_frame.append(text, length);
    for (std::string& stream : streams) stream.append(text, length);
  };
  std::size_t at = 2;
  for (;;) {
    const std::optional<Segment> found = segment_at(data, size, at);
    if (!found) return std::nullopt;
    const std::uint8_t marker = found->marker;
    if (marker == 0xD9) break;
    const std::uint8_t* segment = found->body;
    const std::size_t n = found->size;
    const std::size_t next = found->next;
    const std::size_t start = found->start;
    switch (marker) {
      case 0xDB:  // quantisation tables
        all_streams(data + start, next - start);
        break;
      case 0xC4:  // Huffman tables
        if (!read_huffman_tables(segment, n, dc_tables, nullptr)) return std::nullopt;
        all_streams(data + start, next - start);
        break;
      case 0xDD:  // restart interval
        if (n != 2 || be16(segment) != 0) return std::nullopt;
        break;
      case 0xC2: {  // progressive, Huffman-coded
        if (frame.seen || n < 6 || segment[0] != 8) return std::nullopt;
        frame.height = int(be16(segment + 1));
        frame.width = int(be16(segment + 3));
        const int count = segment[5];
        if (frame.width == 0 || frame.height == 0 || count < 1 || count > kMaxComponents ||
            n != 6 + 3 * std::size_t(count)) {
          return std::nullopt;
        }
        for (int i = 0; i < count; ++i) {
          const std::uint8_t* c = segment + 6 + 3 * i;
          if (c[1] != 0x11 || c[2] > 3) return std::nullopt;
          for (const FrameComponent& other : frame.components) {
            if (other.id == c[0]) return std::nullopt;
          }
          frame.components.push_back({c[0], c[2]});
        }
        frame.seen = true;
        low_bits.assign(std::size_t(count), {});
        for (auto& bits : low_bits) bits.fill(-1);
        for (const FrameComponent& component : frame.components) {
          std::string stream = "\xFF\xD8" + before_frame + "\xFF\xC2";
          put16(stream, 11);
          stream += char(8);
          put16(stream, std::size_t(frame.height));
          put16(stream, std::size_t(frame.width));
          stream += char(1);
          stream += char(component.id);
          stream += char(0x11);
          stream += char(component.quant_table);
          streams.push_back(std::move(stream));
        }
        break;
      }
      case 0xDA: {  // a scan
        if (!frame.seen || n < 1) return std::nullopt;
        ScanHeader scan;
        const std::size_t count = segment[0];
        if (count < 1 || n != 4 + 2 * count) return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
          int index = -1;
          for (std::size_t k = 0; k < frame.components.size(); ++k) {
            if (frame.components[k].id == segment[1 + 2 * i]) index = int(k);
          }
          // Each component once, in the frame's order.
          if (index < 0 || (!scan.components.empty() && index <= scan.components.back())) {
            return std::nullopt;
          }
          const std::uint8_t tables = segment[2 + 2 * i];
          if ((tables >> 4) > 3 || (tables & 15) > 3) return std::nullopt;
          scan.components.push_back(index);
          scan.table_bytes.push_back(tables);
        }
        scan.ss = segment[1 + 2 * count];
        scan.se = segment[2 + 2 * count];
        scan.ah = segment[3 + 2 * count] >> 4;
        scan.al = segment[3 + 2 * count] & 15;
        const bool dc = scan.ss == 0;
        if ((dc && scan.se != 0) || (!dc && (count != 1 || scan.se < scan.ss || scan.se > 63)) ||
            scan.al > 13 || (scan.ah != 0 && scan.ah != scan.al + 1)) {
          return std::nullopt;
        }
        for (int index : scan.components) {
          for (int k = scan.ss; k <= scan.se; ++k) {
            int& bits = low_bits[std::size_t(index)][std::size_t(k)];
            if ((scan.ah == 0) != (bits < 0) || (scan.ah != 0 && bits != scan.ah)) {
              return std::nullopt;
            }
            bits = scan.al;
          }
        }
        const auto end = scan_end(data, size, next);
        if (!end) return std::nullopt;
        if (count == 1) {
          streams[std::size_t(scan.components[0])].append(
              reinterpret_cast<const char*>(data + start), *end - start);
        } else if (!split_dc_scan(data + next, *end - next, frame, scan, dc_tables, streams)) {
          return std::nullopt;
        }
        at = *end;
        continue;
      }
      default:
        // Application data and comments stay out of the streams; any other frame or marker
        // (baseline, arithmetic coding, a later height) is not for this split.
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) return std::nullopt;
        break;
    }
    at = next;
  }
  if (!frame.seen) return std::nullopt;
  for (const auto& bits : low_bits) {
    for (int left : bits) {
      if (left != 0) return std::nullopt;
    }
  }
  for (std::string& stream : streams) stream += "\xFF\xD9";
  return streams;
}

namespace {

// Reads a stream's header and, given a plane, decodes its one component into it (width x
// height grey bytes). False when the stream is not of `components` components of that size
// (three: stored as YCbCr, which libjpeg's decode to RGB converts), or when libjpeg refuses it or
// warns. Plain data only: libjpeg's jump skips no destructor.
bool read_stream(const std::uint8_t* data, std::size_t size, int width, int height, int components,
                 std::uint8_t* plane) {
  return with_jpeg(data, size, [&](jpeg_decompress_struct& cinfo) {
    const bool expected = cinfo.num_components == components &&
                          cinfo.image_width == JDIMENSION(width) &&
                          cinfo.image_height == JDIMENSION(height) &&
                          (components != 3 || cinfo.jpeg_color_space == JCS_YCbCr);
    if (expected && plane != nullptr) {
      cinfo.out_color_space = JCS_GRAYSCALE;
      jpeg_start_decompress(&cinfo);
      while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = plane + std::size_t(cinfo.output_scanline) * std::size_t(width);
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      jpeg_finish_decompress(&cinfo);
    }
    return expected;
  });
}

void ycc_rows(const YccTables& t, const std::uint8_t* const planes[3], int width, int first,
              int last, std::uint8_t* out) {
  for (int y = first; y < last; ++y) {
    const std::size_t row = std::size_t(y) * std::size_t(width);
    const std::uint8_t* luma = planes[0] + row;
    const std::uint8_t* cb = planes[1] + row;
    const std::uint8_t* cr = planes[2] + row;
    std::uint8_t* rgb = out + row * 3;
    for (int x = 0; x < width; ++x, rgb += 3) ycc_to_rgb(t, luma[x], cb[x], cr[x], rgb);
  }
}

}  // namespace

bool decode_jpeg_by_component(const std::uint8_t* data, std::size_t size, int width, int height,
                              const std::function<std::uint8_t*()>& output) {
  if (width <= 0 || height <= 0) return false;
  std::optional<std::vector<std::string>> streams = jpeg_component_streams(data, size);
  if (!streams || streams->size() != 3 || !read_stream(data, size, width, height, 3, nullptr)) {
    return false;
  }
  const std::size_t area = std::size_t(width) * std::size_t(height);
  std::array<std::unique_ptr<std::uint8_t[]>, 3> planes;
  for (auto& plane : planes) plane.reset(new std::uint8_t[area]);
  std::array<bool, 3> decoded{};
  auto decode = [&](std::size_t i) {
    const std::string& stream = (*streams)[i];
    decoded[i] = read_stream(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(),
                             width, height, 1, planes[i].get());
  };
  // Luma, the most data, on this thread; the chroma planes beside it, on this thread too when
  // no thread can be started.
  std::vector<std::thread> helpers;
  try {
    for (std::size_t i = 1; i < 3; ++i) helpers.emplace_back([&decode, i] { decode(i); });
  } catch (const std::system_error&) {
  }
  for (std::size_t i = helpers.size() + 1; i < 3; ++i) decode(i);
  decode(0);
  for (std::thread& helper : helpers) helper.join();
  if (!decoded[0] || !decoded[1] || !decoded[2]) return false;
  std::uint8_t* out = output();
  const YccTables& tables = ycc_tables();
  const std::uint8_t* const sources[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
  run_row_bands(row_bands(height, 64, 16), height, [&](int, int first, int last) {
    ycc_rows(tables, sources, width, first, last, out);
  });
  return true;
}

}  // namespace img::detail
