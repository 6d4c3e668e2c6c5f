#include "timer.h"

#include "application.h"

namespace platform {
namespace {
constexpr std::uint64_t kTimerId = 1;
}

TTimer::~TTimer() {
  if (armed_ && Application != nullptr) {
    Application->Loop().KillTimer(Handle(), kTimerId);
  }
}

void TTimer::SetEnabled(bool enabled) {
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
  MessageLoop& loop = Application->Loop();
  if (armed_) {
    loop.KillTimer(Handle(), kTimerId);
    armed_ = false;
  }
  if (enabled_ && interval_.count() > 0 && on_timer_) {
    loop.SetTimer(Handle(), kTimerId, interval_);
    armed_ = true;
  }
}

void TTimer::WndProc(const Message& message) {
  if (message.id == MessageId::Timer && armed_ && on_timer_) {
    on_timer_(this);
  }
}

}  // namespace platform
