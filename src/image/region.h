#pragma once

// Parts of an image at a display size, for views that show only a window of a large image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace img {

/// The part [x, x + width) x [y, y + height) of the image enlarged (or kept) by scale_x and
/// scale_y (each >= 1 in practice) with nearest-neighbour sampling, so that image pixels read as
/// blocks: display pixel X shows image column floor(X / scale_x) (the column a press on the
/// pixel's left edge maps to), kept inside the image.
/// Reads only the image pixels the part shows. Throws Error.
Rgba8 nearest_region(const Image& image, int x, int y, int width, int height, double scale_x,
                     double scale_y);

/// The part [x, x + width) x [y, y + height) of the image Lanczos3-resampled to full_w x full_h,
/// computed for that part alone: the same pixels as that part of the whole image resampled once.
/// The box must lie inside full_w x full_h. Throws Error.
Rgba8 resampled_region(const Image& image, int full_w, int full_h, int x, int y, int width,
                       int height);

/// The image halved in both directions (each pixel the mean of a 2 x 2 block; odd edges kept),
/// held in memory. Throws Error.
Image halved(const Image& image);

/// 8-bit pixels of an image, channels interleaved, each row stride bytes after the one before.
/// data points into the image itself or into owned; valid while both live.
struct Pixels8 {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
  std::vector<std::uint8_t> owned;
};

/// The image's own pixels when it holds 1 to 4 8-bit channels in memory (no copy); any other
/// image converted to 8-bit RGBA. Throws Error.
Pixels8 eight_bit_pixels(const Image& image);

}  // namespace img
