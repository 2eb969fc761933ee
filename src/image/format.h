#pragma once

// Which of the image formats the layer reads a file holds, judged from its first bytes, and the
// sizes its decoders take.

#include <cstddef>
#include <cstdint>

namespace img::detail {

enum class Format { png, jpeg, gif, webp, bmp, unknown };

/// The format whose signature the first `size` bytes start with; unknown for anything else
/// (too few bytes included), whatever the file's name says.
Format sniff_format(const std::uint8_t* data, std::size_t size);

/// Throws Error (ErrorKind::beyond_side_limit) when width or height is over the decoder's
/// coordinate limit, base::kDecoderSideLimit.
void check_side_limit(std::int64_t width, std::int64_t height);

}  // namespace img::detail
