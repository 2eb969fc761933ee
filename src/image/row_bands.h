#pragma once

// Rows of an image cut into bands, each computed on a thread of its own.

#include <functional>

namespace img::detail {

/// Rows [0, rows) cut into `count` bands of `rows_each` rows (the last may be shorter).
struct RowBands {
  int count = 1;
  int rows_each = 0;
};

/// Bands of at least min_rows rows, at most one a usable core and at most max_bands.
RowBands row_bands(int rows, int min_rows, int max_bands);

/// Runs band(index, first, last) for each band of `rows` rows, the first on this thread and the
/// others on threads of their own, which free the image library's buffers as they end; rethrows
/// the first band's failure once all have ended.
void run_row_bands(const RowBands& bands, int rows, const std::function<void(int, int, int)>& band);

}  // namespace img::detail
