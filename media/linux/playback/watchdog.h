#pragma once

#include <chrono>
#include <functional>

#include "window_system.h"

namespace media {

// Calls `expired` once, on the main thread from the message loop, when its
// deadline has passed without the watchdog being destroyed. The deadline is
// `timeout` after construction; when it comes, the watchdog asks `later` (if
// given, on the main thread) whether it has moved, and waits on for a
// deadline later than the one that came. Destroying the watchdog before then
// cancels it. It needs no thread of its own: it is a window timer of a
// message-only window, so it fires only while the message loop runs.
// Main thread only.
// Final, and never destroyed through its base, whose destructor is protected.
class Watchdog final : private os::WindowTarget {  // NOLINT(cppcoreguidelines-virtual-class-destructor)
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
           std::function<Clock::time_point()> later = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void WindowMessage(const os::Message& message) noexcept override;
  // Sets the timer for the deadline.
  void Arm();

  Clock::time_point deadline_;
  std::function<void()> expired_;
  std::function<Clock::time_point()> later_;
  os::WindowHandle window_;
};

}  // namespace media
