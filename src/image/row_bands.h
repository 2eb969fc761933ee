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
/// others on threads of their own, which call `thread_end` (when given) as they end: bands that
/// call into the image library free its buffers of the thread there. Rethrows the first band's
/// failure once all have ended.
void run_row_bands(const RowBands& bands, int rows, const std::function<void(int, int, int)>& band,
                   void (*thread_end)() = nullptr);

/// Has the next run_row_bands of this thread call `started` once its threads are all started,
/// before its bands run (and so before it waits for them), or as it fails to start them. While
/// a library is being loaded no thread can start, so that a decode that runs beside the loading
/// waits to be under way before the loading begins.
void when_row_bands_started(std::function<void()> started);

}  // namespace img::detail
