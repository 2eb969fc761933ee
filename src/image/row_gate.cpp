/*
 * Tracks how far down from the top an image is written and blocks readers until enough rows are
 * there or the decode has ended. One mutex guards the state; waiters are notified after it is
 * released.
 */
#include "image/row_gate.h"

#include <algorithm>

namespace img {

void RowGate::rows_done(int first, int last) {
  {
    std::lock_guard lock(mutex_);
    // Once a verdict is set, late reports change nothing.
    if (state_ != State::running || last <= first) return;
    if (first > ready_) {
      detached_[first] = std::max(detached_[first], last);
      return;
    }
    ready_ = std::max(ready_, last);
    // The bands that now join the rows from the top.
    for (auto it = detached_.begin(); it != detached_.end() && it->first <= ready_;) {
      ready_ = std::max(ready_, it->second);
      it = detached_.erase(it);
    }
  }
  moved_.notify_all();
}

void RowGate::finish(bool whole) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::running) return;
    state_ = whole ? State::whole : State::broken;
    if (whole) ready_ = rows_;
    detached_.clear();
  }
  moved_.notify_all();
}

bool RowGate::wait_rows(int rows) const {
  std::unique_lock lock(mutex_);
  moved_.wait(lock, [&] { return state_ != State::running || ready_ >= rows; });
  return state_ != State::broken;
}

bool RowGate::wait_whole() const {
  std::unique_lock lock(mutex_);
  moved_.wait(lock, [&] { return state_ != State::running; });
  return state_ == State::whole;
}

bool RowGate::any_done() const {
  std::lock_guard lock(mutex_);
  return ready_ > 0 || !detached_.empty() || state_ == State::whole;
}

}  // namespace img
