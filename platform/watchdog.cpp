#include "watchdog.h"

namespace platform {

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
                   std::function<Clock::time_point()> later) {
  const Clock::time_point first = Clock::now() + timeout;
  thread_ = std::thread(
      [this, first, expired = std::move(expired), later = std::move(later)] {
        Clock::time_point deadline = first;
        std::unique_lock lock(mutex_);
        while (!cancelled_.wait_until(lock, deadline, [this] { return cancel_; })) {
          const Clock::time_point moved = later ? later() : deadline;
          if (moved <= deadline) {
            lock.unlock();
            expired();
            return;
          }
          deadline = moved;
        }
      });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    cancel_ = true;
  }
  cancelled_.notify_one();
  thread_.join();
}

}  // namespace platform
