#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "loop_waiter.h"
#include "window_system.h"

using namespace std::chrono_literals;

namespace {
// Stands in for the sound server's connection: records how long the loop
// asked it to wait, and waits until woken or that time has come (or, so that
// a test fails instead of hanging, five seconds have passed).
struct RecordingWaiter final : os::LoopWaiter {
  std::mutex mutex;
  std::condition_variable woken_up;
  bool woken = false;
  bool gave_up = false;
  std::vector<std::optional<Clock::time_point>> waits;

  void Wait(std::optional<Clock::time_point> until) override {
    std::unique_lock lock(mutex);
    waits.push_back(until);
    const Clock::time_point bound = std::min(until.value_or(Clock::time_point::max()),
                                             Clock::now() + 5s);
    if (!woken_up.wait_until(lock, bound, [this] { return woken; }) && !until) {
      gave_up = true;
    }
    woken = false;
  }
  void Wake() override {
    std::lock_guard lock(mutex);
    woken = true;
    woken_up.notify_one();
  }
};

struct InstalledWaiter {
  explicit InstalledWaiter(os::LoopWaiter& waiter) : waiter_(waiter) {
    os::InstallLoopWaiter(waiter);
  }
  ~InstalledWaiter() { os::RemoveLoopWaiter(waiter_); }
  InstalledWaiter(const InstalledWaiter&) = delete;
  InstalledWaiter& operator=(const InstalledWaiter&) = delete;

 private:
  os::LoopWaiter& waiter_;
};
// A window that takes what it is given and nothing more.
struct SilentTarget final : os::WindowTarget {
  void WindowMessage(const os::Message&) noexcept override {}
};
}  // namespace

// The loop waits through an installed waiter: for a timer, until it is due;
// for posts from other threads, until one wakes it.
TEST(MessageLoop, WaitsThroughAnInstalledWaiterThatPostsWake) {
  RecordingWaiter waiter;
  InstalledWaiter installed(waiter);
  SilentTarget target;
  const os::WindowHandle window =
      os::CreateWindowFor(os::WindowKind::kMessageOnly, target, {}, 0);
  const auto armed = os::LoopWaiter::Clock::now();
  os::SetWindowTimer(window, 7, 60);
  os::Message tick;
  ASSERT_TRUE(os::GetNextMessage(tick));
  EXPECT_EQ(tick.id, os::kTimerMessage);
  EXPECT_EQ(tick.window, window);
  EXPECT_EQ(tick.wparam, 7u);
  EXPECT_GE(os::LoopWaiter::Clock::now() - armed, 60ms);
  ASSERT_FALSE(waiter.waits.empty());
  ASSERT_TRUE(waiter.waits.front().has_value());
  EXPECT_GE(*waiter.waits.front(), armed + 60ms);
  os::KillWindowTimer(window, 7);

  waiter.waits.clear();
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    os::PostWindowMessage(window, 0x8000, 42, 0);
  });
  os::Message posted;
  ASSERT_TRUE(os::GetNextMessage(posted));
  poster.join();
  EXPECT_EQ(posted.id, 0x8000u);
  EXPECT_EQ(posted.wparam, 42u);
  ASSERT_FALSE(waiter.waits.empty());
  EXPECT_FALSE(waiter.waits.back().has_value());
  EXPECT_FALSE(waiter.gave_up);
  os::DestroyWindowOf(window);
}

// A window's timers go with it: once it is destroyed, nothing more is due.
TEST(MessageLoop, DestroyingAWindowDisarmsItsTimers) {
  SilentTarget target;
  const os::WindowHandle gone = os::CreateWindowFor(os::WindowKind::kMessageOnly, target, {}, 0);
  os::SetWindowTimer(gone, 1, 10);
  os::DestroyWindowOf(gone);
  const os::WindowHandle kept = os::CreateWindowFor(os::WindowKind::kMessageOnly, target, {}, 0);
  os::SetWindowTimer(kept, 1, 40);
  os::Message message;
  ASSERT_TRUE(os::GetNextMessage(message));
  EXPECT_EQ(message.window, kept);
  os::DestroyWindowOf(kept);
}

