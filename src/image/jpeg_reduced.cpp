#include "image/jpeg_reduced.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "image/jpeg_bands.h"
#include "image/jpeg_coding.h"
#include "image/jpeg_scan.h"
#include "image/row_bands.h"
#include "platform/machine.h"

namespace img::detail {

namespace {

constexpr std::size_t kScanBytesPerReader = 128 * 1024;
constexpr std::size_t kMemoryWithoutSlot = std::size_t(64) << 20;

// What libjpeg's header says of each component at the scale.
struct Reduced {
  int components = 0;
  bool ycc = false;  // YCbCr to convert to RGB; else the samples are the output
  int max_h = 1, max_v = 1;
  std::array<int, 3> h{}, v{};
  std::array<int, 3> reduced{};  // the pixels across and down libjpeg makes of a block: 1, 2, 4
  // How many times its upsampling repeats each of a component's pixels across and down.
  std::array<int, 3> expand_h{}, expand_v{};
  // Doubled across with libjpeg's triangle filter (above an eighth, 4:2:2's chroma), over the
  // pixels a row of the component has.
  std::array<bool, 3> triangle{};
  std::array<int, 3> pixels_wide{};
  // The quantisers of the coefficients a block's pixels are made from (the DC's first), as
  // libjpeg's IDCT multiplies by them.
  std::array<std::array<int, Keep::kFor4x4>, 3> quant{};
  int output_width = 0, output_height = 0;
};

std::optional<Reduced> reduced_of(const std::uint8_t* data, std::size_t size, int scale) {
  Reduced e;
  const bool known = with_jpeg(data, size, [&](jpeg_decompress_struct& cinfo) {
    if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
        cinfo.restart_interval != 0) {
      return false;
    }
    if (cinfo.num_components == 1) {
      if (cinfo.jpeg_color_space != JCS_GRAYSCALE) return false;
      cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (cinfo.num_components == 3) {
      if (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) return false;
      e.ycc = cinfo.jpeg_color_space == JCS_YCbCr;
      cinfo.out_color_space = JCS_RGB;
    } else {
      return false;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scale);
    jpeg_calc_output_dimensions(&cinfo);
    e.components = cinfo.num_components;
    e.max_h = cinfo.max_h_samp_factor;
    e.max_v = cinfo.max_v_samp_factor;
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& info = cinfo.comp_info[c];
      // A component reduced to 8x8 pixels a block needs all its coefficients; one libjpeg would
      // upsample by a fraction it refuses.
      const int reduced = info.DCT_scaled_size;
      const int smallest = cinfo.min_DCT_scaled_size;
      const int across = info.h_samp_factor * reduced, down = info.v_samp_factor * reduced;
      if ((reduced != 1 && reduced != 2 && reduced != 4) || (e.max_h * smallest) % across != 0 ||
          (e.max_v * smallest) % down != 0) {
        return false;
      }
      e.expand_h[std::size_t(c)] = e.max_h * smallest / across;
      e.expand_v[std::size_t(c)] = e.max_v * smallest / down;
      // Above an eighth libjpeg doubles a component across with its triangle filter (where the
      // component is wider than two pixels), and down or both ways with filters of its own,
      // which are not done here.
      e.pixels_wide[std::size_t(c)] = int(info.downsampled_width);
      if (smallest > 1 && e.expand_v[std::size_t(c)] != 1) return false;
      if (smallest > 1 && e.expand_h[std::size_t(c)] != 1) {
        if (e.expand_h[std::size_t(c)] != 2) return false;
        e.triangle[std::size_t(c)] = info.downsampled_width > 2;
      }
      const JQUANT_TBL* table = info.quant_tbl_no >= 0 && info.quant_tbl_no < NUM_QUANT_TBLS
                                    ? cinfo.quant_tbl_ptrs[info.quant_tbl_no]
                                    : nullptr;
      if (table == nullptr) return false;
      e.h[std::size_t(c)] = info.h_samp_factor;
      e.v[std::size_t(c)] = info.v_samp_factor;
      e.reduced[std::size_t(c)] = reduced;
      // Those of the rows and columns the block's reduction reads, as the readers keep its
      // coefficients; libjpeg keeps its multipliers as 16-bit numbers.
      constexpr std::array<int, 5> kFor2x2 = {0, 1, 3, 5, 7};
      constexpr std::array<int, 7> kFor4x4 = {0, 1, 2, 3, 5, 6, 7};
      const int wide = reduced == 4 ? 7 : 5;
      for (int k = 0; k < wide * wide; ++k) {
        const int row = reduced == 4 ? kFor4x4[std::size_t(k / 7)] : kFor2x2[std::size_t(k / 5)];
        const int column = reduced == 4 ? kFor4x4[std::size_t(k % 7)] : kFor2x2[std::size_t(k % 5)];
        e.quant[std::size_t(c)][std::size_t(k)] = std::int16_t(table->quantval[row * 8 + column]);
      }
    }
    e.output_width = int(cinfo.output_width);
    e.output_height = int(cinfo.output_height);
    return true;
  });
  if (!known) return std::nullopt;
  return e;
}

// An IDCT's output shifted to unsigned and limited as libjpeg's range table limits it: the low
// ten bits taken as signed.
inline std::uint8_t idct_limited(std::int64_t value) {
  const int wrapped = int(((value & 1023) ^ 512) - 512);
  return std::uint8_t(std::clamp(wrapped + 128, 0, 255));
}

inline std::int64_t descale(std::int64_t value, int bits) {
  return (value + (std::int64_t(1) << (bits - 1))) >> bits;
}

// A block's pixel as libjpeg's one-pixel IDCT makes it: the DC coefficient (a 16-bit number)
// dequantised and divided by eight with rounding.
inline std::uint8_t dc_pixel(std::uint32_t prediction, int quant) {
  return idct_limited(descale(std::int64_t(std::int16_t(prediction)) * quant, 3));
}

// A block's 2x2 pixels as libjpeg's reduced IDCT makes them from the coefficients of rows and
// columns 0, 1, 3, 5 and 7 (`c`, row by row, the DC first), columns then rows, in its fixed
// point of 13 bits with 2 more between the passes.
void idct_2x2(const std::int16_t* c, const int* quant, std::uint8_t* out, std::size_t stride) {
  constexpr int kConstBits = 13, kPassBits = 2;
  // sqrt(2) times c7-c5+c3-c1, -c1+c3+c5+c7, -c1+c3-c5-c7 and c1+c3+c5+c7, in 13 bits.
  constexpr std::int64_t k7 = -5906, k5 = 6967, k3 = -10426, k1 = 29692;
  std::array<std::array<std::int64_t, 5>, 2> work{};
  for (int column = 0; column < 5; ++column) {
    const auto z = [&](int row) {
      return std::int64_t(c[row * 5 + column]) * quant[row * 5 + column];
    };
    if (c[5 + column] == 0 && c[10 + column] == 0 && c[15 + column] == 0 && c[20 + column] == 0) {
      work[0][std::size_t(column)] = work[1][std::size_t(column)] = z(0) * (1 << kPassBits);
      continue;
    }
    const std::int64_t even = z(0) * (std::int64_t(1) << (kConstBits + 2));
    const std::int64_t odd = z(4) * k7 + z(3) * k5 + z(2) * k3 + z(1) * k1;
    work[0][std::size_t(column)] = descale(even + odd, kConstBits - kPassBits + 2);
    work[1][std::size_t(column)] = descale(even - odd, kConstBits - kPassBits + 2);
  }
  for (std::size_t row = 0; row < 2; ++row) {
    const std::array<std::int64_t, 5>& w = work[row];
    std::uint8_t* p = out + row * stride;
    if (w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0) {
      p[0] = p[1] = idct_limited(descale(w[0], kPassBits + 3));
      continue;
    }
    const std::int64_t even = w[0] * (std::int64_t(1) << (kConstBits + 2));
    const std::int64_t odd = w[4] * k7 + w[3] * k5 + w[2] * k3 + w[1] * k1;
    p[0] = idct_limited(descale(even + odd, kConstBits + kPassBits + 3 + 2));
    p[1] = idct_limited(descale(even - odd, kConstBits + kPassBits + 3 + 2));
  }
}

// A block's 4x4 pixels as libjpeg's reduced IDCT makes them from the coefficients of rows and
// columns 0 to 7 but 4 (`c`, row by row, the DC first): columns then rows, in its fixed point of
// 13 bits with 2 more between the passes.
void idct_4x4(const std::int16_t* c, const int* quant, std::uint8_t* out, std::size_t stride) {
  constexpr int kConstBits = 13, kPassBits = 2;
  // The even part's rotation, and the odd part's sums of sqrt(2) times the cosines, in 13 bits.
  constexpr std::int64_t kEven2 = 15137, kEven6 = -6270;
  constexpr std::array<std::int64_t, 4> kOdd0 = {-1730, 11893, -17799, 8697};  // rows 7, 5, 3, 1
  constexpr std::array<std::int64_t, 4> kOdd2 = {-4176, -4926, 7373, 20995};
  // Rows 1, 2, 3, 5, 6 and 7 of a column, columns of a row, as the kept 7 place them.
  constexpr std::array<int, 6> kAc = {1, 2, 3, 4, 5, 6};
  std::array<std::array<std::int64_t, 7>, 4> work{};
  const auto pass = [&](auto in, std::int64_t even_shift, auto out, int bits) {
    const std::int64_t tmp0 = in(0) * even_shift;
    const std::int64_t tmp2 = in(2) * kEven2 + in(5) * kEven6;
    const std::int64_t tmp10 = tmp0 + tmp2, tmp12 = tmp0 - tmp2;
    const std::int64_t z1 = in(6), z2 = in(4), z3 = in(3), z4 = in(1);
    const std::int64_t odd0 = z1 * kOdd0[0] + z2 * kOdd0[1] + z3 * kOdd0[2] + z4 * kOdd0[3];
    const std::int64_t odd2 = z1 * kOdd2[0] + z2 * kOdd2[1] + z3 * kOdd2[2] + z4 * kOdd2[3];
    out(0, descale(tmp10 + odd2, bits));
    out(3, descale(tmp10 - odd2, bits));
    out(1, descale(tmp12 + odd0, bits));
    out(2, descale(tmp12 - odd0, bits));
  };
  for (int column = 0; column < 7; ++column) {
    const auto z = [&](int row) {
      return std::int64_t(c[row * 7 + column]) * quant[row * 7 + column];
    };
    if (std::all_of(kAc.begin(), kAc.end(), [&](int row) { return c[row * 7 + column] == 0; })) {
      for (std::size_t row = 0; row < 4; ++row) {
        work[row][std::size_t(column)] = z(0) * (1 << kPassBits);
      }
      continue;
    }
    pass(
        z, std::int64_t(1) << (kConstBits + 1),
        [&](int row, std::int64_t v) { work[std::size_t(row)][std::size_t(column)] = v; },
        kConstBits - kPassBits + 1);
  }
  for (std::size_t row = 0; row < 4; ++row) {
    const std::array<std::int64_t, 7>& w = work[row];
    std::uint8_t* p = out + row * stride;
    if (std::all_of(kAc.begin(), kAc.end(), [&](int k) { return w[std::size_t(k)] == 0; })) {
      std::fill(p, p + 4, idct_limited(descale(w[0], kPassBits + 3)));
      continue;
    }
    pass([&](int k) { return w[std::size_t(k)]; }, std::int64_t(1) << (kConstBits + 1),
         [&](int k, std::int64_t v) { p[k] = idct_limited(v); }, kConstBits + kPassBits + 3 + 1);
  }
}

}  // namespace

bool decode_jpeg_reduced(const std::uint8_t* data, std::size_t size, int scale, int width,
                         int height, int components, const std::function<std::uint8_t*()>& output,
                         int readers, const std::atomic<bool>* stop) {
  if (scale != 4 && scale != 8) return false;
  const std::optional<Scan> parsed = parse(data, size);
  if (!parsed || parsed->components != components) return false;
  const Scan& scan = *parsed;
  const std::optional<Reduced> header = reduced_of(data, size, scale);
  if (!header || header->components != components) return false;
  const Reduced& e = *header;
  // libjpeg rounds a reduced size up; a caller that rounds it down gets the rows and columns
  // that fit.
  if ((width != e.output_width && width != scan.width / scale) ||
      (height != e.output_height && height != scan.height / scale) || width < 1 || height < 1) {
    return false;
  }
  const std::size_t scan_bytes = scan.data_end - scan.data_at;
  const int cores = int(std::max(1u, platform::usable_cores()));
  if (readers == 0) {
    readers = int(std::clamp<std::size_t>(scan_bytes / kScanBytesPerReader, 1, std::size_t(cores)));
  }
  Keep keep;
  for (int b = 0; b < scan.blocks; ++b) {
    const int n = e.reduced[std::size_t(scan.component[std::size_t(b)])];
    keep.coefficients[std::size_t(b)] = n == 4   ? Keep::kFor4x4
                                        : n == 2 ? Keep::kFor2x2
                                                 : Keep::kNone;
  }
  const std::size_t per_mcu = std::size_t(keep.per_mcu(scan.blocks));
  // The scan without its stuffed bytes, and of each MCU its mark, what is kept of it and its
  // pixels: a photo's few tens of megabytes, a huge image's hundreds, which take one of the few
  // places the decodes in bands share.
  const std::int64_t mcus = std::int64_t(scan.mcus_per_row) * scan.mcu_rows;
  const std::size_t memory =
      scan_bytes + std::size_t(mcus) * (sizeof(Mark) + per_mcu * sizeof(std::int16_t) +
                                        4 * std::size_t(kMaxMcuBlocks));
  std::optional<BandDecodeSlot> slot;
  if (memory > kMemoryWithoutSlot) {
    slot.emplace();
    if (!slot->taken()) return false;
  }
  const ScanBits scan_bits = unstuffed(data + scan.data_at, scan_bytes, readers);
  const std::uint64_t total = std::uint64_t(scan_bits.size) * 8;
  if (total < std::uint64_t(readers) * 1024) readers = 1;
  const std::optional<Joined> joined =
      read_scan(scan, scan_bits.bytes.get(), total, readers, stop, &keep);
  if (!joined) return false;

  // Each component's pixels, a block's 1x1, 2x2 or 4x4 of them in the grid of its blocks: the
  // MCUs' blocks of a component lie in rows of its h x v, a one-component scan's MCU is a single
  // block.
  std::array<int, 3> plane_w{}, plane_h{}, across{}, down{};
  std::array<std::vector<std::uint8_t>, 3> planes;
  for (int c = 0; c < components; ++c) {
    const std::size_t k = std::size_t(c);
    across[k] = components == 1 ? 1 : e.h[k];
    down[k] = components == 1 ? 1 : e.v[k];
    plane_w[k] = scan.mcus_per_row * across[k] * e.reduced[k];
    plane_h[k] = scan.mcu_rows * down[k] * e.reduced[k];
    planes[k].resize(std::size_t(plane_w[k]) * std::size_t(plane_h[k]));
  }
  // Where each block of an MCU goes in its component's grid.
  std::array<int, kMaxMcuBlocks> block_x{}, block_y{};
  {
    std::array<int, 3> seen{};
    for (int b = 0; b < scan.blocks; ++b) {
      const std::size_t c = std::size_t(scan.component[std::size_t(b)]);
      block_x[std::size_t(b)] = seen[c] % across[c];
      block_y[std::size_t(b)] = seen[c] / across[c];
      ++seen[c];
    }
  }
  const int count = int(joined->readers.size());
  run_row_bands(RowBands{count, 1}, count, [&](int t, int, int) {
    const Joined::Reader& reader = joined->readers[std::size_t(t)];
    const std::int64_t first = reader.offset + std::int64_t(reader.first);
    const std::int64_t last = t + 1 == count ? mcus : reader.offset + std::int64_t(reader.last);
    Sums prediction = reader.marks[reader.first].dc;
    for (std::size_t c = 0; c < 3; ++c) prediction[c] += reader.base[c];
    const std::int16_t* record = reader.kept.data() + std::size_t(reader.first) * per_mcu;
    std::array<std::int16_t, Keep::kFor4x4> coefficients{};
    for (std::int64_t m = first; m < last; ++m, record += per_mcu) {
      const int row = int(m / scan.mcus_per_row), column = int(m % scan.mcus_per_row);
      const std::int16_t* kept = record + scan.blocks;
      for (int b = 0; b < scan.blocks; ++b) {
        const std::size_t c = std::size_t(scan.component[std::size_t(b)]);
        prediction[c] += std::uint32_t(std::int32_t(record[b]));
        const int n = e.reduced[c];
        const std::size_t x = std::size_t((column * across[c] + block_x[std::size_t(b)]) * n);
        const std::size_t y = std::size_t((row * down[c] + block_y[std::size_t(b)]) * n);
        std::uint8_t* at = planes[c].data() + y * std::size_t(plane_w[c]) + x;
        if (n == 1) {
          *at = dc_pixel(prediction[c], e.quant[c][0]);
          continue;
        }
        const int kept_here = n == 2 ? Keep::kFor2x2 : Keep::kFor4x4;
        std::copy(kept, kept + kept_here, coefficients.begin());
        coefficients[0] = std::int16_t(prediction[c]);
        (n == 2 ? idct_2x2 : idct_4x4)(coefficients.data(), e.quant[c].data(), at,
                                       std::size_t(plane_w[c]));
        kept += kept_here;
      }
    }
  });

  // The output's rows, each component's pixel repeated as libjpeg's upsampling repeats it at
  // this size, and YCbCr converted as it converts them.
  const YccTables& tables = ycc_tables();
  std::uint8_t* out = output();
  const RowBands bands = row_bands(height, 64, cores);
  run_row_bands(bands, height, [&](int, int top, int bottom) {
    std::array<std::vector<int>, 3> column_of;
    for (int c = 0; c < components; ++c) {
      const std::size_t k = std::size_t(c);
      const int expand = components == 1 ? 1 : e.expand_h[k];
      column_of[k].resize(std::size_t(width));
      for (int x = 0; x < width; ++x) column_of[k][std::size_t(x)] = x / expand;
    }
    std::array<std::vector<std::uint8_t>, 3> doubled;
    for (int c = 0; c < components; ++c) {
      const std::size_t k = std::size_t(c);
      if (!e.triangle[k]) continue;
      doubled[k].resize(std::size_t(e.pixels_wide[k]) * 2);
      for (int x = 0; x < width; ++x) column_of[k][std::size_t(x)] = x;
    }
    for (int y = top; y < bottom; ++y) {
      std::array<const std::uint8_t*, 3> row{};
      for (int c = 0; c < components; ++c) {
        const std::size_t k = std::size_t(c);
        const int expand = components == 1 ? 1 : e.expand_v[k];
        row[k] = planes[k].data() + std::size_t(y / expand) * std::size_t(plane_w[k]);
        if (e.triangle[k]) {
          // Each pixel three quarters of itself and a quarter of its nearer neighbour, the
          // first and last as they are on their outer side, rounded as libjpeg rounds them.
          const std::uint8_t* in = row[k];
          std::uint8_t* o = doubled[k].data();
          const int n = e.pixels_wide[k];
          o[0] = in[0];
          o[1] = std::uint8_t((in[0] * 3 + in[1] + 2) >> 2);
          for (int i = 1; i + 1 < n; ++i) {
            o[2 * i] = std::uint8_t((in[i] * 3 + in[i - 1] + 1) >> 2);
            o[2 * i + 1] = std::uint8_t((in[i] * 3 + in[i + 1] + 2) >> 2);
          }
          o[2 * n - 2] = std::uint8_t((in[n - 1] * 3 + in[n - 2] + 1) >> 2);
          o[2 * n - 1] = in[n - 1];
          row[k] = o;
        }
      }
      std::uint8_t* p = out + std::size_t(y) * std::size_t(width) * std::size_t(components);
      if (components == 1) {
        std::copy(row[0], row[0] + width, p);
        continue;
      }
      for (int x = 0; x < width; ++x, p += 3) {
        const int s0 = row[0][column_of[0][std::size_t(x)]];
        const int s1 = row[1][column_of[1][std::size_t(x)]];
        const int s2 = row[2][column_of[2][std::size_t(x)]];
        if (!e.ycc) {
          p[0] = std::uint8_t(s0);
          p[1] = std::uint8_t(s1);
          p[2] = std::uint8_t(s2);
          continue;
        }
        ycc_to_rgb(tables, s0, s1, s2, p);
      }
    }
  });
  return !(stop != nullptr && stop->load(std::memory_order_relaxed));
}

}  // namespace img::detail
