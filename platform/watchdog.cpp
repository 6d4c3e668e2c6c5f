#include "watchdog.h"

namespace platform {

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  thread_ = std::thread([this, deadline, expired = std::move(expired)] {
    std::unique_lock lock(mutex_);
    if (!cancelled_.wait_until(lock, deadline, [this] { return cancel_; })) {
      lock.unlock();
      expired();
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
