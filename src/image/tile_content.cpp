/*
 * Decides from 8-bit pixels whether a box is one flat colour and where its content lies inside a
 * uniform margin. Blankness compares each channel's range over the box, with no fixed reference;
 * trimming compares pixels with the box's top-left one, first by rows and then by columns.
 */
#include "image/tile_content.h"

#include <algorithm>
#include <cstdlib>

namespace img {

namespace {

bool has_alpha(const PixelView& pixels) { return pixels.channels == 2 || pixels.channels == 4; }

const std::uint8_t* pixel_at(const PixelView& pixels, int x, int y) {
  return pixels.data + std::size_t(y) * pixels.stride +
         std::size_t(x) * std::size_t(pixels.channels);
}

// Whether a pixel counts as border: transparent, or close to the reference in every channel.
struct BorderTest {
  const std::uint8_t* reference;
  int channels;
  bool alpha;
  int tolerance;
  bool operator()(const std::uint8_t* p) const {
    // Colour is ignored under zero alpha, so transparent pixels count as border whatever their
    // other channels hold.
    if (alpha && p[channels - 1] == 0) return true;
    for (int c = 0; c < channels; ++c) {
      if (std::abs(int(p[c]) - int(reference[c])) > tolerance) return false;
    }
    return true;
  }
};

}  // namespace

bool is_blank(const PixelView& pixels, PixelBox box, int tolerance) {
  if (box.width <= 0 || box.height <= 0) return true;
  const int channels = pixels.channels;
  // Room for four channels, the most a view may have here.
  int low[4] = {255, 255, 255, 255};
  int high[4] = {0, 0, 0, 0};
  bool all_transparent = has_alpha(pixels);
  for (int y = box.y; y < box.y + box.height; ++y) {
    const std::uint8_t* p = pixel_at(pixels, box.x, y);
    for (int x = 0; x < box.width; ++x, p += channels) {
      for (int c = 0; c < channels; ++c) {
        low[c] = std::min(low[c], int(p[c]));
        high[c] = std::max(high[c], int(p[c]));
      }
      if (all_transparent && p[channels - 1] != 0) all_transparent = false;
    }
    // One colour within tolerance of every pixel exists while each channel spans at most twice
    // the tolerance.
    bool spread = false;
    // With tolerance 2, values 10 to 14 all lie within 2 of 12, while 10 to 15 span 5 and fail.
    for (int c = 0; c < channels; ++c) spread = spread || high[c] - low[c] > 2 * tolerance;
    // The ranges only grow, so a spread is final once an opaque or partly opaque pixel has been
    // seen; until then the box may still be fully transparent.
    if (spread && !all_transparent) return false;
  }
  return true;
}

std::optional<PixelBox> trimmed_box(const PixelView& pixels, PixelBox box, int tolerance) {
  if (box.width <= 0 || box.height <= 0) return std::nullopt;
  const BorderTest border{pixel_at(pixels, box.x, box.y), pixels.channels, has_alpha(pixels),
                          tolerance};
  auto row_is_border = [&](int y, int from, int to) {
    const std::uint8_t* p = pixel_at(pixels, from, y);
    for (int x = from; x < to; ++x, p += pixels.channels) {
      if (!border(p)) return false;
    }
    return true;
  };
  int top = box.y;
  const int bottom_end = box.y + box.height;
  while (top < bottom_end && row_is_border(top, box.x, box.x + box.width)) ++top;
  if (top == bottom_end) return std::nullopt;
  // Row top holds a pixel that is not border, so the upward scan stops there at the latest and
  // needs no bound.
  int bottom = bottom_end - 1;
  while (row_is_border(bottom, box.x, box.x + box.width)) --bottom;
  // Rows outside top to bottom are already known to be border, so columns are checked only between
  // them.
  auto column_is_border = [&](int x) {
    for (int y = top; y <= bottom; ++y) {
      if (!border(pixel_at(pixels, x, y))) return false;
    }
    return true;
  };
  // That same content pixel stops both column scans inside the box.
  int left = box.x;
  while (column_is_border(left)) ++left;
  int right = box.x + box.width - 1;
  while (column_is_border(right)) --right;
  return PixelBox{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace img
