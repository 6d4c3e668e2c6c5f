#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Calls `expired` once, on a thread of its own, when its deadline has passed
// without the watchdog being destroyed. The deadline is `timeout` after
// construction; when it comes, the watchdog asks `later` (if given, on its
// own thread) whether it has moved, and waits on for a deadline later than
// the one that came. Destroying the watchdog before then cancels it; once
// the destructor returns, `expired` is not running and will not run.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
           std::function<Clock::time_point()> later = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_;
  bool cancel_ = false;
  std::thread thread_;
};

}  // namespace platform
