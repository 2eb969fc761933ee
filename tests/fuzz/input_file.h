// The fuzz input as a regular file the image layer can open by path.

#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "image/image.h"

namespace fuzz {

/// Writes the input into one in-memory file, rewritten for every input, and returns its path;
/// nothing when the file cannot be written. The image layer is started on the first call, with
/// a pixel cap small enough that a fuzzed header cannot ask for gigabytes.
inline std::optional<std::string> input_path(const std::uint8_t* data, std::size_t size) {
  static const int fd = [] {
    img::init();
    img::set_max_pixels(1u << 20);
    return memfd_create("fuzz_input", MFD_CLOEXEC);
  }();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return {};
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzz
