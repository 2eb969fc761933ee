#pragma once

// The rows of an image whose decode is still running, handed to readers band by band as the
// decoder writes them, with the decode's verdict at its end.

#include <condition_variable>
#include <map>
#include <mutex>

namespace img {

class RowGate {
 public:
  explicit RowGate(int rows) : rows_(rows) {}
  RowGate(const RowGate&) = delete;
  RowGate& operator=(const RowGate&) = delete;

  /// Rows [first, last) are written and will not change again; bands may come in any order.
  void rows_done(int first, int last);
  /// The decode ended: with every row written and the image known to be whole, or not (then no
  /// row is to be trusted, those given out before included).
  void finish(bool whole);

  /// Waits until rows [0, rows) are written; false once the decode has ended without the whole
  /// image, whatever rows were given out before.
  bool wait_rows(int rows) const;
  /// Waits for the decode to end; whether the image is whole.
  bool wait_whole() const;
  /// Whether any row has been given out (rows_done or a whole end).
  bool any_done() const;

 private:
  enum class State { running, whole, broken };

  const int rows_;
  mutable std::mutex mutex_;
  mutable std::condition_variable moved_;
  State state_ = State::running;
  int ready_ = 0;                // rows [0, ready_) are written
  std::map<int, int> detached_;  // bands written beyond ready_: first -> last
};

}  // namespace img
