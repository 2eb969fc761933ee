#pragma once

// Lanczos3 reduction of 8-bit pixels held in memory, by the image layer's own loops.

#include <vips/vips8>

#include "image/image.h"

namespace img::detail {

/// Reductions up to this factor on each axis are done by lanczos3_part, whose 14-bit weights keep
/// the result within a level of exact Lanczos3 up to there.
constexpr double kOwnLanczosMaxShrink = 64.0;

/// Whether lanczos3_part takes `image` to full_w x full_h: 8-bit pixels without alpha, held in
/// memory, neither side enlarged nor reduced by more than kOwnLanczosMaxShrink.
bool own_lanczos3(const vips::VImage& image, int full_w, int full_h);

/// The part [x, x + width) x [y, y + height) of the image Lanczos3-reduced to full_w x full_h, as
/// an image in memory of the source's channels and interpretation. Output pixel i samples the
/// image around (i + 0.5) * in / out - 0.5, the kernel widened by the reduction, edge pixels
/// repeated beyond the edges; the rows are weighted first, then the columns of the weighted rows,
/// in 14-bit fixed point, rounded to 8 bits between the two passes. Bands of rows are computed on
/// threads of their own; a part is the same pixels as that part of the whole image reduced once.
/// Needs own_lanczos3.
vips::VImage lanczos3_part(const vips::VImage& image, int full_w, int full_h, int x, int y,
                           int width, int height);

/// lanczos3_part as RGBA pixels, for an image of 1 (grey) or 3 (RGB) channels.
Rgba8 lanczos3_part_rgba(const vips::VImage& image, int full_w, int full_h, int x, int y, int width,
                         int height);

}  // namespace img::detail
