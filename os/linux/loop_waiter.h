#pragma once

#include <chrono>
#include <optional>

namespace os {

// Something other than the message queue that the main thread serves while
// its message loop waits: the sound server's connection, whose events are
// then handled on the main thread as they come, between handlers, without a
// thread of its own. Linux only.
class LoopWaiter {
 public:
  using Clock = std::chrono::steady_clock;

  LoopWaiter() = default;
  LoopWaiter(const LoopWaiter&) = delete;
  LoopWaiter& operator=(const LoopWaiter&) = delete;
  virtual ~LoopWaiter() = default;

  // Main thread. Waits, handling the waiter's own events as they come, until
  // `until` has passed (without a bound when it has no value) or Wake has
  // been called; may return sooner.
  virtual void Wait(std::optional<Clock::time_point> until) = 0;
  // Any thread. Makes the Wait in progress return soon, or the next Wait
  // return at once when none is in progress. Must not block.
  virtual void Wake() = 0;
};

// Main thread. Installs the waiter through which the message loop waits from
// now on, in the place of any installed before. There is one per process.
void InstallLoopWaiter(LoopWaiter& waiter);
// Main thread. Removes the waiter if it is the one installed: the loop then
// waits on its own. Once this returns, a posted message no longer wakes it.
// A waiter removes itself before it is destroyed.
void RemoveLoopWaiter(LoopWaiter& waiter);

}  // namespace os
