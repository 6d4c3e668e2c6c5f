#pragma once

#include <pulse/mainloop-api.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace media {

// The main loop on which libpulse does its work: the sockets it watches, its
// timers and its deferred work, served on the main thread by poll(2) when
// the program's message loop waits (see PulseConnection).
//
// libpulse's own loop (pa_mainloop) writes to a pipe of its own each time an
// event is added or changed, and reads that pipe empty each round, so that a
// round changed from another thread sees the change: two system calls for
// nearly every message to or from the server, over a quarter of all that a
// short play makes. Here every event is added and changed on the thread
// that runs the loop, which sees the change on its next round anyway; only
// Wake, for other threads, has a file descriptor (an eventfd).
//
// Main thread only, but for Wake. libpulse's callbacks run within Iterate,
// and must not call Iterate themselves (nor does libpulse's own loop allow
// that).
// The events follow libpulse's contract for a main loop (mainloop-api.h): an
// event may be freed from within any callback, its own included; one freed
// is never called again, and its destroy callback runs at the start of the
// next round or when the loop is destroyed. Timer times are Unix times (the
// wall clock), as libpulse gives them to a loop that is not its own; they
// are taken on the monotonic clock when they are set, so that a later change
// of the wall clock does not move them.
class PulseLoop {
 public:
  using Clock = std::chrono::steady_clock;

  PulseLoop();
  // Frees the events left, calling their destroy callbacks.
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  // Whether the loop could be made (it needs an eventfd).
  bool Valid() const noexcept { return wake_fd_ >= 0; }

  // The table of functions that libpulse calls to add and change events.
  pa_mainloop_api* Api() noexcept { return &api_; }

  // One round. When deferred work is enabled, runs it without waiting.
  // Otherwise waits until a watched file descriptor is ready, a timer is due,
  // `until` has passed (no bound when it has no value) or Wake is called,
  // then calls the timers that are due and then the watchers of the ready
  // file descriptors. A timed wait ends close to its time (within about 50
  // microseconds, as far as the kernel goes), even a long one, such as the
  // program's start-up tick.
  void Iterate(std::optional<Clock::time_point> until);

  // Any thread. Makes the Iterate in progress return soon, or the next one
  // return at once when none is in progress. Never blocks.
  void Wake();

 private:
  // The functions of the table, which reach into the loop.
  struct Functions;

  // Releases the events freed since the last round, with their destroy
  // callbacks; all events when `everything`.
  void ReleaseFreed(bool everything);
  // Runs the enabled deferred work; returns whether there was any.
  bool RunDeferred();
  // The time of the earliest enabled timer, if any.
  std::optional<Clock::time_point> EarliestTimer() const;
  void RunDueTimers();

  pa_mainloop_api api_{};
  int wake_fd_ = -1;
  std::vector<std::unique_ptr<pa_io_event>> io_events_;
  std::vector<std::unique_ptr<pa_time_event>> time_events_;
  std::vector<std::unique_ptr<pa_defer_event>> defer_events_;
  bool any_freed_ = false;
};

}  // namespace media
