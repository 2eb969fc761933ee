/*
 * Recognises an image format by its leading bytes and refuses sides beyond the decoder's
 * coordinate limit.
 */
#include "image/format.h"

#include <cstring>
#include <string>

#include <vips/vips.h>

#include "image/image.h"

namespace img::detail {

Format sniff_format(const std::uint8_t* data, std::size_t size) {
  auto starts = [&](const char* magic, std::size_t length, std::size_t at = 0) {
    // The length is tested first, so short input is never read past its end: "WEBP" at offset 8
    // needs 12 bytes.
    return size >= at + length && std::memcmp(data + at, magic, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return Format::png;
  if (starts("\xFF\xD8\xFF", 3)) return Format::jpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::gif;
  // RIFF also holds other media such as WAV; bytes 4 to 7 are the length, so they are not
  // compared.
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return Format::webp;
  if (starts("BM", 2)) return Format::bmp;
  return Format::unknown;
}

static_assert(base::kDecoderSideLimit == VIPS_MAX_COORD);

void check_side_limit(std::int64_t width, std::int64_t height) {
  // A side exactly at the limit passes.
  if (width > base::kDecoderSideLimit || height > base::kDecoderSideLimit) {
    throw Error("image " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: wider or taller than " + std::to_string(base::kDecoderSideLimit) +
                    " pixels",
                ErrorKind::beyond_side_limit);
  }
}

}  // namespace img::detail
