#include "tk/main_thread.h"

#include <tcl.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace tk {

struct MainThread::Poster::State {
  std::mutex mutex;
  bool open = true;
  // Posted and not yet run or dropped.
  std::atomic<std::size_t> queued{0};
  Tcl_ThreadId thread = nullptr;
  Tcl_Interp* interp = nullptr;  // until it is deleted
};

namespace {

using State = MainThread::Poster::State;

struct Payload {
  std::shared_ptr<State> state;
  std::function<void()> work;
};

// Tcl frees the event itself (ckfree) once its proc returns 1; the payload is ours.
struct PostedEvent {
  Tcl_Event header;
  Payload* payload;
};

int run_posted(Tcl_Event* event, int flags) {
  // "update idletasks" runs idle callbacks only; posted work waits for a full pass.
  if ((flags & TCL_ALL_EVENTS & ~TCL_IDLE_EVENTS) == 0) return 0;
  Payload* payload = reinterpret_cast<PostedEvent*>(event)->payload;
  bool open;
  {
    std::lock_guard lock(payload->state->mutex);
    open = payload->state->open;
  }
  if (open) {
    try {
      payload->work();
    } catch (const std::exception& e) {
      std::cerr << "error in posted work: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "error in posted work" << std::endl;
    }
  }
  // Counted until its work has run, so that work it posts in turn leaves no gap.
  --payload->state->queued;
  delete payload;
  return 1;
}

int delete_if_ours(Tcl_Event* event, ClientData state) {
  if (event->proc != run_posted) return 0;
  Payload* payload = reinterpret_cast<PostedEvent*>(event)->payload;
  if (payload->state.get() != state) return 0;
  --payload->state->queued;
  delete payload;
  return 1;
}

// Called on the event-loop thread: closes the door, then takes back what is still queued.
void close(State& state) {
  {
    std::lock_guard lock(state.mutex);
    state.open = false;
  }
  Tcl_DeleteEvents(delete_if_ours, &state);
}

void on_interp_deleted(ClientData data, Tcl_Interp*) {
  auto* state = static_cast<State*>(data);
  state->interp = nullptr;
  close(*state);
}

}  // namespace

void MainThread::Poster::post_to_main(std::function<void()> work) const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // Queued under the lock, so that closing (which takes it first) meets every queued event.
  if (!state_->open) return;
  auto* event = reinterpret_cast<PostedEvent*>(ckalloc(sizeof(PostedEvent)));
  event->header.proc = run_posted;
  event->header.nextPtr = nullptr;
  event->payload = new Payload{state_, std::move(work)};
  ++state_->queued;
  Tcl_ThreadQueueEvent(state_->thread, &event->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(state_->thread);
}

MainThread::MainThread(Interp& interp) {
  poster_.state_ = std::make_shared<Poster::State>();
  poster_.state_->thread = Tcl_GetCurrentThread();
  poster_.state_->interp = interp.raw();
  Tcl_CallWhenDeleted(interp.raw(), on_interp_deleted, poster_.state_.get());
}

std::size_t MainThread::queued() const { return poster_.state_->queued.load(); }

MainThread::~MainThread() {
  State& state = *poster_.state_;
  if (state.interp != nullptr) Tcl_DontCallWhenDeleted(state.interp, on_interp_deleted, &state);
  close(state);
}

}  // namespace tk
