#pragma once

// What a tile holds at its edges: blank tiles and the margin around a tile's content, found on
// 8-bit pixels. No image library.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace img {

/// 8-bit pixels, channels interleaved (2 and 4 channels end in alpha), rows stride bytes apart.
struct PixelView {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
};

/// A rectangle of whole pixels.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelBox&) const = default;
};

/// Whether every pixel of the box lies within tolerance of one colour in each channel (alpha
/// included), or every pixel is fully transparent. An empty box is blank. The box must lie
/// inside the pixels. Never fails.
bool is_blank(const PixelView& pixels, PixelBox box, int tolerance);

/// The smallest part of the box outside which every pixel is within tolerance of the box's
/// top-left pixel in each channel, or fully transparent; none when no pixel is outside that
/// (all border). The box must lie inside the pixels. Never fails.
std::optional<PixelBox> trimmed_box(const PixelView& pixels, PixelBox box, int tolerance);

}  // namespace img
