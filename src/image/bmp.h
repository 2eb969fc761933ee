#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <vips/vips8>

namespace img::detail {

/// Receives width, height and bands of an image before its pixels are decoded; throws to stop.
using SizeCheck = std::function<void(int width, int height, int bands)>;

/// Decodes a whole BMP file held in memory (BITMAPCOREHEADER, INFO, V2..V5 headers; 1, 2, 4,
/// 8-bit palette, 16, 24, 32-bit; BI_RGB and BI_BITFIELDS; bottom-up or top-down) into an 8-bit
/// sRGB image of 3 bands, or 4 when the file has an alpha mask (zero everywhere counts as
/// opaque). Refuses RLE and embedded JPEG/PNG, corrupt headers, truncated pixel data and palette
/// indices past the palette. Throws Error.
vips::VImage decode_bmp(const std::uint8_t* data, std::size_t size, const SizeCheck& check);

}  // namespace img::detail
