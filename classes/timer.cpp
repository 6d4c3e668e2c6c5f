/*
 * Keeps one window timer in step with the enabled flag, interval and handler, whose setters may be
 * called in any order, and passes its ticks to the handler.
 */
#include "timer.h"

namespace classes {
namespace {
constexpr std::uintptr_t kTimerId = 1;
}

TTimer::~TTimer() {
  if (armed_) {
    os::KillWindowTimer(Handle(), kTimerId);
  }
}

void TTimer::SetEnabled(bool enabled) {
  // Setting the same value again leaves a running countdown alone; a real change restarts it.
  if (enabled != enabled_) {
    enabled_ = enabled;
    UpdateTimer();
  }
}

void TTimer::SetInterval(std::chrono::milliseconds interval) {
  if (interval != interval_) {
    interval_ = interval;
    UpdateTimer();
  }
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  on_timer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  if (armed_) {
    os::KillWindowTimer(Handle(), kTimerId);
    armed_ = false;
  }
  if (enabled_ && interval_.count() > 0 && on_timer_) {
    os::SetWindowTimer(Handle(), kTimerId, static_cast<std::uint32_t>(interval_.count()));
    armed_ = true;
  }
}

void TTimer::WndProc(const os::Message& message) {
  // A tick already queued when the timer was killed can still arrive; armed_ drops it.
  if (message.id == os::kTimerMessage && message.wparam == kTimerId && armed_ && on_timer_) {
    on_timer_(this);
  }
}

}  // namespace classes
