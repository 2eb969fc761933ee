#pragma once

// Sprite sheets, comic pages and long strips made at test time, with the rectangles of their
// true cells: the content between the gutters, the outer margin added to the cells at the edge.

#include <cstdint>
#include <random>
#include <vector>

#include "document/gutters.h"

namespace testing_support {

struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Page {
  int width = 0, height = 0, channels = 4;
  std::vector<std::uint8_t> bytes;
  std::vector<Rect> cells;  // row by row

  doc::PixelView view() const {
    return {width, height, channels, static_cast<std::size_t>(width) * channels, bytes.data()};
  }
  void put(int x, int y, const std::uint8_t* value) {
    std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    for (int c = 0; c < channels; ++c) p[c] = value[c];
  }
  void fill(int x0, int y0, int w, int h, const std::uint8_t* value) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) put(x, y, value);
    }
  }
};

/// What a generated page looks like.
struct Layout {
  std::vector<int> column_widths;  // content widths, left to right
  std::vector<int> row_heights;    // content heights, top to bottom
  int gutter = 8;
  int margin = 0;
  std::uint8_t background[4] = {0, 0, 0, 0};  // transparent by default
  int background_noise = 0;                   // +- levels on the background
  double speckle = 0;                         // share of pixels set to black
  bool flat_bands = false;                    // a flat band of another colour in every cell
  int band_height = 0;                        // its height; 0 for a fifth of the cell's
  int channels = 4;
};

/// Draws the layout: cells of noisy artwork (every row and column of a cell has non-background
/// pixels), optionally with flat bands spanning a whole row of cells, on the background.
inline Page make_page(const Layout& layout, unsigned seed = 7) {
  std::mt19937 random(seed);
  Page page;
  page.channels = layout.channels;
  const int n_cols = static_cast<int>(layout.column_widths.size());
  const int n_rows = static_cast<int>(layout.row_heights.size());
  page.width = 2 * layout.margin + layout.gutter * (n_cols - 1);
  for (int w : layout.column_widths) page.width += w;
  page.height = 2 * layout.margin + layout.gutter * (n_rows - 1);
  for (int h : layout.row_heights) page.height += h;
  page.bytes.resize(static_cast<std::size_t>(page.width) * page.height * page.channels);
  std::uniform_int_distribution<int> noise(-layout.background_noise, layout.background_noise);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      std::uint8_t value[4];
      for (int c = 0; c < page.channels; ++c) {
        const bool alpha = c == page.channels - 1 && (page.channels == 2 || page.channels == 4);
        value[c] = alpha ? layout.background[c]
                         : static_cast<std::uint8_t>(
                               std::clamp(layout.background[c] + noise(random), 0, 255));
      }
      page.put(x, y, value);
    }
  }
  std::uniform_int_distribution<int> byte(0, 255);
  int top = layout.margin;
  for (int r = 0; r < n_rows; ++r) {
    int left = layout.margin;
    const int h = layout.row_heights[r];
    for (int c = 0; c < n_cols; ++c) {
      const int w = layout.column_widths[c];
      for (int y = top; y < top + h; ++y) {
        for (int x = left; x < left + w; ++x) {
          // Dark artwork, far from a white or transparent background.
          std::uint8_t value[4] = {static_cast<std::uint8_t>(byte(random) / 2),
                                   static_cast<std::uint8_t>(byte(random) / 2),
                                   static_cast<std::uint8_t>(byte(random) / 2), 255};
          if (page.channels < 3) value[1] = 255;
          page.put(x, y, value);
        }
      }
      if (layout.flat_bands && h >= 8) {
        // Light sky blue: near white on two channels, not on the third.
        const std::uint8_t sky[4] = {170, 215, 250, 255};
        page.fill(left, top + h / 3, w, layout.band_height > 0 ? layout.band_height : h / 5, sky);
      }
      // The true cell: the content, with the margin at the page's edges.
      const int x0 = c == 0 ? 0 : left;
      const int y0 = r == 0 ? 0 : top;
      const int x1 = c == n_cols - 1 ? page.width : left + w;
      const int y1 = r == n_rows - 1 ? page.height : top + h;
      page.cells.push_back({x0, y0, x1 - x0, y1 - y0});
      left += w + layout.gutter;
    }
    top += h + layout.gutter;
  }
  if (layout.speckle > 0) {
    std::bernoulli_distribution speck(layout.speckle);
    const std::uint8_t black[4] = {0, 0, 0, 255};
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (speck(random)) page.put(x, y, black);
      }
    }
  }
  return page;
}

}  // namespace testing_support
