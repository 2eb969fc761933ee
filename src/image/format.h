#pragma once

// Which of the image formats the layer reads a file holds, judged from its first bytes.

#include <cstddef>
#include <cstdint>

namespace img::detail {

enum class Format { png, jpeg, gif, webp, bmp, unknown };

/// The format whose signature the first `size` bytes start with; unknown for anything else
/// (too few bytes included), whatever the file's name says.
Format sniff_format(const std::uint8_t* data, std::size_t size);

}  // namespace img::detail
