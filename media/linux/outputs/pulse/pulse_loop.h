#pragma once

#include <pulse/mainloop-api.h>
#include <pulse/mainloop.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace media {

// The main loop on which libpulse does its work (its own, pa_mainloop): the
// sockets it watches, its timers and its deferred work, served on the main
// thread when the program's message loop waits (see PulseConnection).
//
// Main thread only, but for Wake. libpulse's callbacks run within Iterate,
// and must not call Iterate themselves. Timers that libpulse sets for its
// own loop run on the monotonic clock.
class PulseLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Loads libpulse (LoadPulse) if it is not loaded yet, and makes the loop.
  PulseLoop();
  // Frees the events left, calling their destroy callbacks.
  ~PulseLoop();
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  // Whether the loop could be made (libpulse is there).
  bool Valid() const noexcept { return loop_ != nullptr; }

  // The table of functions that libpulse calls to add and change events.
  pa_mainloop_api* Api() noexcept;

  // One round. When deferred work is enabled, runs it without waiting.
  // Otherwise waits until a watched file descriptor is ready, a timer is due,
  // `until` has passed (no bound when it has no value) or Wake is called,
  // then calls the timers that are due and then the watchers of the ready
  // file descriptors. A timed wait ends close to its time, even a long one,
  // such as the program's start-up tick.
  void Iterate(std::optional<Clock::time_point> until);

  // Any thread. Makes the Iterate in progress return soon, or the next one
  // return at once when none is in progress. Never blocks.
  void Wake();

 private:
  // Prepares, polls and dispatches once, waiting `timeout_us` at most (-1:
  // no bound); whether anything was dispatched or Wake was called.
  bool Round(int timeout_us);

  pa_mainloop* loop_ = nullptr;
  // Set by Wake before it wakes libpulse's loop: pa_mainloop_prepare empties
  // the loop's wake-up pipe, so a Wake that came just before would be lost.
  std::atomic<bool> wake_pending_{false};
};

}  // namespace media
