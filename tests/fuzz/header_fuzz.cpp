// A file's size from its header against the size the decoder gives it: whenever both succeed
// they must agree. Every failure must be an img::Error.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "image/header.h"
#include "image/image.h"

namespace {

// One in-memory regular file, rewritten for every input.
int input_file() {
  static const int fd = [] {
    img::init();
    img::set_max_pixels(1u << 20);
    return memfd_create("header_fuzz_input", MFD_CLOEXEC);
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = input_file();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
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
