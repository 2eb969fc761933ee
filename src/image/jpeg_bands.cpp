#include "image/jpeg_bands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/jpeg_coding.h"
#include "image/jpeg_scan.h"
#include "image/row_bands.h"
#include "platform/machine.h"

namespace img::detail {

namespace {

// Below this much scan data a single decode is as quick as the readers and bands together.
constexpr std::size_t kMinScanBytes = 256 * 1024;
constexpr std::size_t kScanBytesPerReader = 128 * 1024;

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
