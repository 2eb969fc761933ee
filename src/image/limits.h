#pragma once

// What the image layer decodes at most, known to the launcher too.

#include <cstdint>

namespace img {

/// 400 megapixels: an A3 page scanned at 1200 dpi (14031 x 19843) still opens.
inline constexpr std::uint64_t kDefaultMaxPixels = 20000ull * 20000ull;
/// The largest file read.
inline constexpr std::uint64_t kMaxFileBytes = 2ull << 30;

}  // namespace img
