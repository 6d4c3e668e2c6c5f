/*
 * Runs a deadline on a window timer: the constructor arms it, and its tick either arms it again
 * for a later deadline or calls expired_.
 */
#include "watchdog.h"

#include <algorithm>

namespace media {
namespace {
constexpr std::uintptr_t kTimerId = 1;
}

Watchdog::Watchdog(std::chrono::milliseconds timeout, std::function<void()> expired,
                   std::function<Clock::time_point()> later)
    : deadline_(Clock::now() + timeout),
      expired_(std::move(expired)),
      later_(std::move(later)),
      window_(os::CreateWindowFor(os::WindowKind::kMessageOnly, *this, {}, 0)) {
  Arm();
}

Watchdog::~Watchdog() {
  os::DestroyWindowOf(window_);
}

void Watchdog::Arm() {
  // Rounded up: the loop's timers count whole milliseconds, and the tick
  // must not come before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
  os::SetWindowTimer(window_, kTimerId,
                     static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 1)));
}

void Watchdog::WindowMessage(const os::Message& message) noexcept {
  if (message.id != os::kTimerMessage || message.wparam != kTimerId) {
    return;
  }
  // Stopped before the callbacks, so that no further tick can follow expired_.
  os::KillWindowTimer(window_, kTimerId);
  const Clock::time_point moved = later_ ? later_() : deadline_;
  // A time at or before the current deadline, such as Playback's zero before its first read,
  // counts as not moved.
  if (moved > deadline_) {
    deadline_ = moved;
    Arm();
    return;
  }
  expired_();
}

}  // namespace media
