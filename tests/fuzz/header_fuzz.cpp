// A file's size from its header against the size the decoder gives it: whenever both succeed
// they must agree. Every failure must be an img::Error.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "image/header.h"
#include "image/image.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<std::string> input = fuzz::input_path(data, size);
  if (!input) return 0;
  const std::string& path = *input;
  std::optional<img::HeaderSize> header;
  try {
    header = img::read_header(path);
  } catch (const img::Error&) {
  }
  try {
    const img::Image image = img::open_image(path);
    if (header && (header->width != image.width() || header->height != image.height())) {
      std::fprintf(stderr, "header says %d x %d, the decoder gives %d x %d\n", header->width,
                   header->height, image.width(), image.height());
      std::abort();
    }
  } catch (const img::Error&) {
  }
  return 0;
}
