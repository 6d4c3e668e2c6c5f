#include "pulse_loop.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "pulse_library.h"

namespace media {
namespace {

// The kernel may end a timed poll late by a thousandth of its length (0.2
// ms for the 200 ms start-up tick), but by no more than the thread's timer
// slack (50 microseconds unless changed) when the wait is short. So a longer
// wait is taken in two parts, the second this long.
constexpr auto kFinalWait = std::chrono::milliseconds(1);

// A wait in whole microseconds, rounded up, as pa_mainloop_prepare takes it.
int TimeoutUs(PulseLoop::Clock::duration wait) {
  const auto us = std::chrono::ceil<std::chrono::microseconds>(wait).count();
  return static_cast<int>(std::clamp<std::int64_t>(us, 0, INT_MAX));
}

}  // namespace

PulseLoop::PulseLoop() {
  if (LoadPulse()) {
    loop_ = pulse::api.pa_mainloop_new();
  }
}

PulseLoop::~PulseLoop() {
  if (loop_ != nullptr) {
    pulse::api.pa_mainloop_free(loop_);
  }
}

pa_mainloop_api* PulseLoop::Api() noexcept {
  return loop_ != nullptr ? pulse::api.pa_mainloop_get_api(loop_) : nullptr;
}

bool PulseLoop::Round(int timeout_us) {
  pulse::api.pa_mainloop_prepare(loop_, timeout_us);
  if (wake_pending_.load()) {
    pulse::api.pa_mainloop_wakeup(loop_);
  }
  const int polled = pulse::api.pa_mainloop_poll(loop_);
  const bool woken = wake_pending_.exchange(false);
  if (polled < 0) {
    // The loop is back where a round begins; nothing to dispatch.
    return true;
  }
  return pulse::api.pa_mainloop_dispatch(loop_) > 0 || woken;
}

void PulseLoop::Iterate(std::optional<Clock::time_point> until) {
  if (!until) {
    Round(-1);
    return;
  }
  Clock::duration left = *until - Clock::now();
  if (left > 2 * kFinalWait) {
    if (Round(TimeoutUs(left - kFinalWait))) {
      return;
    }
    left = *until - Clock::now();
  }
  // What is left (or all of a short wait) ends within the timer slack.
  while (!Round(TimeoutUs(left)) && (left = *until - Clock::now()) > Clock::duration::zero()) {
  }
}

void PulseLoop::Wake() {
  wake_pending_.store(true);
  pulse::api.pa_mainloop_wakeup(loop_);
}

}  // namespace media
