/*
 * Divides rows among threads and runs the caller's function once per non-empty band. The calling
 * thread takes band 0 itself, so a single band starts no thread. Failures are held per band until
 * every helper has joined, and only then passed on.
 */
#include "image/row_bands.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace img::detail {

// With 1000 rows, min_rows 96, max_bands 8 and 4 usable cores, 1000 / 96 = 10 is capped to 8, then
// to 4 bands of 250.
RowBands row_bands(int rows, int min_rows, int max_bands) {
  RowBands bands;
  bands.count = int(std::clamp<unsigned>(
      platform::usable_cores(), 1,
      unsigned(std::clamp(rows / std::max(min_rows, 1), 1, std::max(max_bands, 1)))));
  bands.rows_each = (rows + bands.count - 1) / bands.count;
  return bands;
}

namespace {

thread_local std::function<void()> row_bands_started;

}  // namespace

void when_row_bands_started(std::function<void()> started) {
  row_bands_started = std::move(started);
}

void run_row_bands(const RowBands& bands, int rows, const std::function<void(int, int, int)>& band,
                   void (*thread_end)()) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(bands.count));
  auto run = [&](int index) {
    const int first = index * bands.rows_each, last = std::min(rows, first + bands.rows_each);
    // Rounding up can leave a band empty: 5 rows in 4 bands give 2, 2, 1 and none.
    if (first >= last) return;
    try {
      band(index, first, last);
    } catch (...) {
      // An exception leaving a thread's function would terminate the process. Each band writes
      // only its own slot, so no lock is needed.
      failures[std::size_t(index)] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  {
    // Told once the helpers are started, or have failed to.
    struct Tell {
      // Taking the callback out clears it, so later runs on this thread don't call it again.
      std::function<void()> started = std::exchange(row_bands_started, nullptr);
      ~Tell() {
        if (started) started();
      }
    } tell;
    for (int index = 1; index < bands.count; ++index) {
      helpers.emplace_back([&run, index, thread_end] {
        run(index);
        if (thread_end != nullptr) thread_end();
      });
    }
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace img::detail
