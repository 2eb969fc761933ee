#pragma once

// Work handed from other threads to the thread that runs the interpreter's event loop. Worker
// threads never call Tcl: they post a function, and the event loop runs it like any event.

#include <cstddef>
#include <functional>
#include <memory>

#include "tk/interp.h"

namespace tk {

/// The event-loop thread of one interpreter, as other threads reach it. Made and destroyed on
/// that thread.
class MainThread {
 public:
  /// What a worker keeps to post with; stays safe to use after the MainThread is gone.
  class Poster {
   public:
    /// Queues `work` to run in the event loop; any thread. Work posted after the MainThread is
    /// gone, or its interpreter deleted, is dropped without running.
    void post_to_main(std::function<void()> work) const;

    struct State;  // defined where it is used

   private:
    friend class MainThread;
    std::shared_ptr<State> state_;
  };

  explicit MainThread(Interp& interp);
  /// Drops the work still queued, unrun.
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  void post_to_main(std::function<void()> work) const { poster_.post_to_main(std::move(work)); }
  const Poster& poster() const { return poster_; }
  /// Work posted and not yet run (nor dropped).
  std::size_t queued() const;

 private:
  Poster poster_;
};

}  // namespace tk
