#pragma once

// The one Lanczos3 resampling pipeline of the image layer.

#include <vips/vips8>

namespace img::detail {

/// Lanczos3 resampling of `image` to exactly width x height, the edge pixels standing in where
/// the resampled size falls a pixel short. Images with alpha are resampled premultiplied, so
/// that transparent pixels' colour stays out of their neighbours, and come back in their own
/// format. With block_x or block_y above 1, blocks of that many pixels are first averaged (an
/// uneven rest cut off in halves) and kept in memory, so that Lanczos3 works on the small
/// average; the sampling still falls where it falls for the whole image. Lazy: nothing is
/// computed until the result's pixels are asked for. Throws vips::VError.
vips::VImage lanczos3(const vips::VImage& image, int width, int height, int block_x = 1,
                      int block_y = 1);

}  // namespace img::detail
