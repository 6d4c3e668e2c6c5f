#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Calls `expired` once, on a thread of its own, when `timeout` has passed
// without the watchdog being destroyed. Destroying it before then cancels it;
// once the destructor returns, `expired` is not running and will not run.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired);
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
