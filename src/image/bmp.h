#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <vips/vips8>

namespace img::detail {

/// Receives width, height and bands of an image before its pixels are decoded; throws to stop.
using SizeCheck = std::function<void(int width, int height, int bands)>;

/// Decodes a whole BMP file held in memory (BITMAPCOREHEADER, INFO, V2..V5 headers; 1, 2, 4,
/// 8-bit palette, 16, 24, 32-bit; BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS, RLE8 and RLE4;
/// bottom-up or top-down) into an 8-bit sRGB image of 3 bands, or 4 when the file has an alpha
/// mask (zero everywhere counts as opaque). Pixels a run-length file skips take palette entry 0.
/// Refuses embedded JPEG/PNG, corrupt headers, truncated pixel data and palette indices past the
/// palette. Reads nothing outside [data, data + size). Throws Error.
vips::VImage decode_bmp(const std::uint8_t* data, std::size_t size, const SizeCheck& check);

/// The most bytes of a BMP file that decode_bmp can read, judged from its first `size` bytes;
/// 0 when they do not tell.
std::uint64_t bmp_bytes_needed(const std::uint8_t* data, std::size_t size);

}  // namespace img::detail
