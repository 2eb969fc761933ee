#pragma once

#include <cstddef>
#include <cstdint>

#include <vips/vips8>

#include "image/bmp.h"

namespace img::detail {

/// Decodes the first frame of a whole WebP file held in memory with libwebp on the calling
/// thread, into an 8-bit sRGB image in memory: 3 bands, or 4 when the file has alpha or is an
/// animation (its first frame as shown on the canvas). Keeps the ICC profile and nothing else
/// of its metadata. Refuses truncated and damaged files. Throws Error.
vips::VImage decode_webp(const std::uint8_t* data, std::size_t size, const SizeCheck& check);

}  // namespace img::detail
