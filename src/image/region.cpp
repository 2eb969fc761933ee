#include "image/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/computed.h"
#include "image/lanczos.h"
#include "image/lanczos8.h"
#include "image/row_bands.h"
#include "image/vips_error.h"

namespace img {

using detail::guarded;
using detail::row_bands;
using detail::RowBands;
using detail::run_row_bands;
using vips::VImage;

namespace {

// Rows of a resampled part one thread takes at least.
constexpr int kResampleRowsPerThread = 96;

/// For each display position from `first` on, the image index it shows, relative to the first.
std::vector<int> source_indices(int first, int count, double scale, int extent, int& start) {
  auto index = [&](int display) {
    // The pixel's left (top) edge decides, the point a press there maps to.
    return std::clamp(static_cast<int>(std::floor(display / scale)), 0, extent - 1);
  };
  start = index(first);
  std::vector<int> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = index(first + i) - start;
  return out;
}

}  // namespace

Rgba8 nearest_region(const Image& image, int x, int y, int width, int height, double scale_x,
                     double scale_y) {
  if (width < 1 || height < 1 || !(scale_x > 0) || !(scale_y > 0)) {
    throw Error("bad region " + std::to_string(width) + " x " + std::to_string(height));
  }
  int left = 0;
  int top = 0;
  const std::vector<int> columns = source_indices(x, width, scale_x, image.width(), left);
  const std::vector<int> rows = source_indices(y, height, scale_y, image.height(), top);
  const int source_w = columns.back() + 1;
  const int source_h = rows.back() + 1;
  Rgba8 source = to_rgba8(guarded("could not crop the image", [&] {
    return Image(image.vips().extract_area(left, top, source_w, source_h));
  }));

  Rgba8 out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  const std::size_t out_stride = std::size_t(width) * 4;
  const std::size_t in_stride = std::size_t(source_w) * 4;
  int previous = -1;
  for (int row = 0; row < height; ++row) {
    std::uint8_t* target = out.pixels.data() + std::size_t(row) * out_stride;
    const int source_row = rows[std::size_t(row)];
    if (source_row == previous) {
      // Enlarged rows repeat: copy the row made just before.
      std::memcpy(target, target - out_stride, out_stride);
      continue;
    }
    previous = source_row;
    const std::uint8_t* from = source.pixels.data() + std::size_t(source_row) * in_stride;
    for (int column = 0; column < width; ++column) {
      std::memcpy(target + std::size_t(column) * 4,
                  from + std::size_t(columns[std::size_t(column)]) * 4, 4);
    }
  }
  return out;
}

Rgba8 resampled_region(const Image& image, int full_w, int full_h, int x, int y, int width,
                       int height) {
  if (full_w < 1 || full_h < 1 || width < 1 || height < 1 || x < 0 || y < 0 || x + width > full_w ||
      y + height > full_h) {
    throw Error("bad region " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (detail::own_lanczos3(image.vips(), full_w, full_h)) {
    const VImage& in = image.vips();
    const VipsInterpretation kind = in.interpretation();
    if ((in.bands() == 3 &&
         (kind == VIPS_INTERPRETATION_sRGB || kind == VIPS_INTERPRETATION_RGB)) ||
        (in.bands() == 1 && kind == VIPS_INTERPRETATION_B_W)) {
      return detail::lanczos3_part_rgba(in, full_w, full_h, x, y, width, height);
    }
    return to_rgba8(guarded("could not resize the image", [&] {
      return Image(detail::lanczos3_part(in, full_w, full_h, x, y, width, height));
    }));
  }
  const VImage whole = guarded("could not resize the image",
                               [&] { return detail::lanczos3(image.vips(), full_w, full_h); });
  // Bands of the part, each computed alone on a thread of its own: libvips's pool, asked for
  // one part of a megapixel, spent more on its small strips (and the rows each strip reads
  // again) than on the resampling, and gained little over four threads.
  const RowBands bands = row_bands(height, kResampleRowsPerThread, 8);
  std::vector<Rgba8> computed(static_cast<std::size_t>(bands.count));
  run_row_bands(
      bands, height,
      [&](int index, int first, int last) {
        computed[std::size_t(index)] = to_rgba8(guarded("could not resize the image", [&] {
          return Image(
              detail::computed_here(whole.extract_area(x, y + first, width, last - first)));
        }));
      },
      end_worker_thread);
  if (bands.count == 1) return std::move(computed.front());
  Rgba8 out;
  out.width = width;
  out.height = height;
  out.pixels.reserve(std::size_t(width) * std::size_t(height) * 4);
  for (const Rgba8& part : computed) {
    out.pixels.insert(out.pixels.end(), part.pixels.begin(), part.pixels.end());
  }
  return out;
}

namespace {

// Rows [first, last) of the halved image from 8-bit pixels of `channels` bands: each the rounded
// mean of a 2 x 2 block, the last row or column standing in for its missing neighbour.
void halve_rows(const std::uint8_t* in, int width, int height, int channels, std::uint8_t* out,
                int first, int last) {
  const int out_w = (width + 1) / 2;
  const std::size_t in_stride = std::size_t(width) * channels;
  const std::size_t out_stride = std::size_t(out_w) * channels;
  const int pairs = width / 2;
  for (int y = first; y < last; ++y) {
    const std::uint8_t* a = in + std::size_t(2 * y) * in_stride;
    const std::uint8_t* b = 2 * y + 1 < height ? a + in_stride : a;
    std::uint8_t* q = out + std::size_t(y) * out_stride;
    for (int x = 0; x < pairs; ++x, a += 2 * channels, b += 2 * channels, q += channels) {
      for (int c = 0; c < channels; ++c) {
        q[c] = std::uint8_t((a[c] + a[c + channels] + b[c] + b[c + channels] + 2) >> 2);
      }
    }
    if (width % 2 != 0) {
      for (int c = 0; c < channels; ++c) q[c] = std::uint8_t((2 * a[c] + 2 * b[c] + 2) >> 2);
    }
  }
}

// Rows of output one thread takes at least: below that, starting it costs more than it saves.
constexpr int kHalvingRowsPerThread = 128;

}  // namespace

Image halved(const Image& image) {
  return guarded("could not reduce the image", [&] {
    const VImage& in = image.vips();
    if (in.width() < 2 && in.height() < 2) return Image(in.copy_memory());
    const std::uint8_t* source = detail::memory_pixels(in);
    if (source == nullptr || in.format() != VIPS_FORMAT_UCHAR || in.bands() > 4 ||
        in.coding() != VIPS_CODING_NONE) {
      const double h = in.width() >= 2 ? 2.0 : 1.0;
      const double v = in.height() >= 2 ? 2.0 : 1.0;
      VImage reduced = in.shrink(h, v).copy_memory();
      reduced.remove(VIPS_META_SEQUENTIAL);
      return Image(reduced);
    }
    // The common case, 8-bit pixels in memory, by plain loops spread over the cores: libvips's
    // shrink took 18 ns a pixel on one thread (60 ms for 24 MP with every core, 1 s for 270 MP),
    // long enough to be felt on the first zoom step below half size.
    const int width = in.width(), height = in.height(), channels = in.bands();
    const int out_w = (width + 1) / 2, out_h = (height + 1) / 2;
    VImage out = VImage::new_memory();
    VipsImage* target = out.get_image();
    vips_image_init_fields(target, out_w, out_h, channels, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           in.interpretation(), in.xres(), in.yres());
    if (vips_image_write_prepare(target) != 0) throw vips::VError();
    auto* dest = reinterpret_cast<std::uint8_t*>(target->data);
    run_row_bands(row_bands(out_h, kHalvingRowsPerThread, std::max(1, out_h)), out_h,
                  [&](int, int first, int last) {
                    halve_rows(source, width, height, channels, dest, first, last);
                  });
    return Image(out);
  });
}

Pixels8 eight_bit_pixels(const Image& image) {
  Pixels8 out;
  out.width = image.width();
  out.height = image.height();
  const std::uint8_t* held = detail::memory_pixels(image.vips());
  if (held != nullptr && image.vips().format() == VIPS_FORMAT_UCHAR && image.bands() <= 4) {
    out.channels = image.bands();
    out.stride = std::size_t(out.width) * std::size_t(out.channels);
    out.data = held;
    return out;
  }
  Rgba8 converted = to_rgba8(image);
  out.channels = 4;
  out.stride = std::size_t(out.width) * 4;
  out.owned = std::move(converted.pixels);
  out.data = out.owned.data();
  return out;
}

}  // namespace img
