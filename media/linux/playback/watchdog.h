#pragma once

#include <chrono>
#include <functional>

#include "timer.h"

namespace platform {

// Calls `expired` once, on the main thread from the application's message
// loop, when its deadline has passed without the watchdog being destroyed.
// The deadline is `timeout` after construction; when it comes, the watchdog
// asks `later` (if given, on the main thread) whether it has moved, and
// waits on for a deadline later than the one that came. Destroying the
// watchdog before then cancels it. It needs no thread of its own: it is a
// timer of the loop, so it fires only while the loop runs.
// Main thread only; the application object must outlive it.
class Watchdog final {
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
           std::function<Clock::time_point()> later = {});
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void OnTimer();
  // Sets the timer for the deadline and enables it.
  void Arm();

  Clock::time_point deadline_;
  std::function<void()> expired_;
  std::function<Clock::time_point()> later_;
  TTimer timer_{nullptr};
};

}  // namespace platform
