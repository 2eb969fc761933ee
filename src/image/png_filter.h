#pragma once

// The choice of a PNG row filter and the filtered row, as the writer stores it.

#include <cstddef>
#include <cstdint>

namespace img::detail {

/// Writes the filter type and the filtered row (n bytes, bpp bytes a pixel) to out: the filter
/// whose bytes, read as signed, sum to the least, the first of equals in the order None, Sub,
/// Up, Paeth. `prev` is the row above (zeros for the first row).
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out);

/// The same bytes as filter_row, a byte at a time: the reference for the vector version.
void filter_row_scalar(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                       std::size_t bpp, std::uint8_t* out);

}  // namespace img::detail
