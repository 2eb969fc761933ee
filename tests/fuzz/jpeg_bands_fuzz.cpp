// A JPEG through the decodes in bands (a baseline file's, a progressive file's scans a thread
// each) and the reduced decodes from the readers' coefficients, with more readers and bands than
// its size would get there: each refuses or fills the rows it was given, and reads and writes
// nothing outside its buffers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/jpeg_bands.h"
#include "image/jpeg_progressive.h"
#include "image/jpeg_reduced.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The size the first frame header states, as the library would report it.
  int width = 0, height = 0, components = 0;
  bool progressive = false;
  for (std::size_t i = 0; i + 10 <= size; ++i) {
    if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xC2) {
      progressive = data[i + 1] == 0xC2;
      height = data[i + 5] << 8 | data[i + 6];
      width = data[i + 7] << 8 | data[i + 8];
      components = data[i + 9];
      break;
    }
  }
  if (width == 0 || height == 0 || (components != 1 && components != 3) ||
      std::size_t(width) * std::size_t(height) > (std::size_t(1) << 22)) {
    return 0;
  }
  for (const int scale : {1, 4, 8}) {
    const int w = (width + scale - 1) / scale, h = (height + scale - 1) / scale;
    std::vector<std::uint8_t> pixels;
    const auto output = [&] {
      pixels.resize(std::size_t(w) * std::size_t(h) * std::size_t(components));
      return pixels.data();
    };
    if (progressive) {
      img::detail::decode_progressive_jpeg(data, size, scale, w, h, components, output, 3);
    } else {
      img::detail::decode_jpeg_in_bands(data, size, scale, w, h, components, output, {4, 3});
      if (scale != 1) {
        img::detail::decode_jpeg_reduced(data, size, scale, w, h, components, output, 4);
      }
    }
  }
  return 0;
}
