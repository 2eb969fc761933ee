#pragma once

// Which of the image formats the layer reads a file holds, judged from its first bytes, and the
// sizes its decoders take.

#include <cstddef>
#include <cstdint>

#include <vips/vips8>

namespace img::detail {

enum class Format { png, jpeg, gif, webp, bmp, unknown };

/// The format whose signature the first `size` bytes start with; unknown for anything else
/// (too few bytes included), whatever the file's name says.
Format sniff_format(const std::uint8_t* data, std::size_t size);

/// Throws Error (ErrorKind::beyond_side_limit) when width or height is over the decoder's
/// coordinate limit, base::kDecoderSideLimit.
void check_side_limit(std::int64_t width, std::int64_t height);

/// The first frame of a PNG, JPEG, GIF or WebP held in `blob` as the decoder loads it: only its
/// header is read until its pixels are asked for. Throws vips::VError, or Error for a format
/// without a loader here.
vips::VImage load_lazily(Format format, VipsBlob* blob, VipsFailOn fail_on);

/// How many bytes of a file the decoder reads, given its first `size` bytes and its size; throws
/// Error for files it refuses from those alone.
std::uint64_t decode_read_limit(const std::uint8_t* head, std::size_t size,
                                std::uint64_t file_size);

}  // namespace img::detail
