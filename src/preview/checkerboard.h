#pragma once

// Transparency on the preview: pixels with alpha below 255 are shown over a light checkerboard,
// so a transparent area reads as such instead of as white.

#include <cstdint>

namespace preview {

/// Side of one checkerboard square, in canvas pixels.
inline constexpr int kCheckerSquare = 8;
inline constexpr std::uint8_t kCheckerLight = 0xFF;
inline constexpr std::uint8_t kCheckerDark = 0xE0;

/// The checkerboard's grey at canvas pixel (x, y): squares counted from the canvas origin, so
/// the pattern stays put while the view scrolls.
std::uint8_t checker_grey(int x, int y);

/// Blends width x height RGBA pixels over the checkerboard in place and makes them opaque;
/// (origin_x, origin_y) is the canvas pixel of the first one. Opaque pixels stay as they are.
void over_checkerboard(std::uint8_t* rgba, int width, int height, int origin_x, int origin_y);

}  // namespace preview
