#include "watchdog.h"

#include <algorithm>

namespace platform {

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
                   std::function<Clock::time_point()> later)
    : deadline_(Clock::now() + timeout), expired_(std::move(expired)), later_(std::move(later)) {
  timer_.SetEnabled(false);
  timer_.SetOnTimer([this](TObject*) { OnTimer(); });
  Arm();
}

void Watchdog::Arm() {
  // Rounded up: the loop's timers count whole milliseconds, and the tick
  // must not come before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  timer_.SetInterval(std::max(left, std::chrono::milliseconds(1)));
  timer_.SetEnabled(true);
}

void Watchdog::OnTimer() {
  timer_.SetEnabled(false);
  const Clock::time_point moved = later_ ? later_() : deadline_;
  if (moved > deadline_) {
    deadline_ = moved;
    Arm();
    return;
  }
  expired_();
}

}  // namespace platform
