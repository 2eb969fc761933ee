#include "image/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/lanczos.h"
#include "image/vips_error.h"

namespace img {

using detail::guarded;
using vips::VImage;

namespace {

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
  return to_rgba8(guarded("could not resize the image", [&] {
    const VImage out = detail::lanczos3(image.vips(), full_w, full_h);
    // Only this part is computed: the pipeline is pulled through the extracted area alone.
    return Image(out.extract_area(x, y, width, height).copy_memory());
  }));
}

Image halved(const Image& image) {
  return guarded("could not reduce the image", [&] {
    const VImage& in = image.vips();
    if (in.width() < 2 && in.height() < 2) return Image(in.copy_memory());
    const double h = in.width() >= 2 ? 2.0 : 1.0;
    const double v = in.height() >= 2 ? 2.0 : 1.0;
    VImage reduced = in.shrink(h, v).copy_memory();
    reduced.remove(VIPS_META_SEQUENTIAL);
    return Image(reduced);
  });
}

Pixels8 eight_bit_pixels(const Image& image) {
  Pixels8 out;
  out.width = image.width();
  out.height = image.height();
  const VipsImage* raw = image.vips().get_image();
  const bool in_memory = raw->data != nullptr && (raw->dtype == VIPS_IMAGE_SETBUF ||
                                                  raw->dtype == VIPS_IMAGE_SETBUF_FOREIGN);
  if (in_memory && image.vips().format() == VIPS_FORMAT_UCHAR && image.bands() <= 4) {
    out.channels = image.bands();
    out.stride = std::size_t(out.width) * std::size_t(out.channels);
    out.data = reinterpret_cast<const std::uint8_t*>(raw->data);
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
