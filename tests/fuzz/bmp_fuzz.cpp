// The BMP decoder on arbitrary bytes: it must refuse or decode, never read outside them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/bmp.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  img::init();
  // A copy of exactly `size` bytes, so that any read past them is caught.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  try {
    img::detail::decode_bmp(bytes.get(), size, [](int width, int height, int) {
      // Large images cost time, not coverage.
      if (std::uint64_t(width) * std::uint64_t(height) > (1u << 22)) throw img::Error("too large");
    });
  } catch (const img::Error&) {
  } catch (const vips::VError&) {
    vips_error_clear();
  }
  return 0;
}
