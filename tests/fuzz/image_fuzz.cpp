// A file through the image layer as the program uses it: open, preview conversion and
// resampling, a crop, PNG encoding. Every failure must be an img::Error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "image/image.h"
#include "image/png_writer.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::string> input = fuzz::input_path(data, size);
  if (!input) return 0;
  const std::string& path = *input;
  try {
    const img::Image image = img::open_image(path);
    img::to_rgba8(image);
    const img::Image preview = img::resize_exact(image, std::min(image.width(), 37),
                                                 std::max(1, std::min(image.height(), 23) - 1));
    img::to_rgba8(preview);
    const img::Image tile =
        img::crop_rounded(image, 0.5, 0, image.width() / 2.0 + 0.5, image.height() - 0.4);
    img::encode_png(tile, [](const std::uint8_t*, std::size_t) {});
  } catch (const img::Error&) {
  }
  return 0;
}
