/*
 * Runs a callback when a deadline has passed, using a timer on the application's message loop, so
 * the callbacks run while the loop delivers the tick. Each accepted tick first asks whether the
 * deadline has moved; a later one arms the timer again, and otherwise the watchdog expires.
 */
#include "watchdog.h"

#include <algorithm>

#include "application.h"

namespace platform {
namespace {
constexpr std::uint64_t kTimerId = 1;
}

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
                   std::function<Clock::time_point()> later)
    : deadline_(Clock::now() + timeout), expired_(std::move(expired)), later_(std::move(later)) {
  Arm();
}

Watchdog::~Watchdog() {
  if (armed_ && Application != nullptr) {
    Application->Loop().KillTimer(Handle(), kTimerId);
  }
}

void Watchdog::Arm() {
  // Rounded up: the loop's timers count whole milliseconds, and the tick
  // must not come before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  Application->Loop().SetTimer(Handle(), kTimerId, std::max(left, std::chrono::milliseconds(1)));
  armed_ = true;
}

void Watchdog::WndProc(const Message& message) {
  if (message.id != MessageId::Timer || !armed_) {
    return;
  }
  // Disarmed before the callbacks run, so that a tick arriving during them is ignored by the check
  // above.
  Application->Loop().KillTimer(Handle(), kTimerId);
  armed_ = false;
  const Clock::time_point moved = later_ ? later_() : deadline_;
  if (moved > deadline_) {
    deadline_ = moved;
    Arm();
    return;
  }
  expired_();
}

}  // namespace platform
