// A file through the image layer as the program uses it: open, preview conversion and
// resampling, a crop, PNG encoding. Every failure must be an img::Error.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image.h"
#include "image/png_writer.h"

namespace {

// One in-memory regular file, rewritten for every input.
int input_file() {
  static const int fd = [] {
    img::init();
    img::set_max_pixels(1u << 20);
    return memfd_create("image_fuzz_input", MFD_CLOEXEC);
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = input_file();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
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
