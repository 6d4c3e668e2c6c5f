#pragma once

#include <chrono>

#include "object.h"
#include "window_object.h"

namespace classes {

// A repeating timer: a window timer of a window of its own. It is armed while
// it is enabled, has a non-zero interval and has a handler, and counts from
// the moment it is armed. Its ticks are delivered by the message loop only,
// so OnTimer always runs on the main thread, between other handlers.
// Disabling it disarms it: no tick is delivered afterwards, not even one that
// was already due.
class TTimer : public TComponent, public WindowObject {
 public:
  explicit TTimer(TComponent* owner)
      : TComponent(owner), WindowObject(os::WindowKind::kMessageOnly, {}) {}
  ~TTimer() override;

  bool Enabled() const noexcept { return enabled_; }
  // Changing the value arms or disarms the timer; setting the value it
  // already has changes nothing (an armed timer keeps counting).
  void SetEnabled(bool enabled);

  std::chrono::milliseconds Interval() const noexcept { return interval_; }
  void SetInterval(std::chrono::milliseconds interval);

  void SetOnTimer(TNotifyEvent handler);

 protected:
  void WndProc(const os::Message& message) override;

 private:
  void UpdateTimer();

  bool enabled_ = true;
  bool armed_ = false;
  std::chrono::milliseconds interval_{1000};
  TNotifyEvent on_timer_;
};

}  // namespace classes
