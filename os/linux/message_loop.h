#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "message.h"

namespace platform {

// Something other than the queue that the main thread serves while its loop
// waits for a message: the sound server's connection, whose events are then
// handled on the main thread as they come.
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

// The queue of one message loop: posted messages in order, and timers.
//
// Post may be called from any thread; it is how other threads (the audio
// output) reach the program. Everything else belongs to the loop's own thread,
// the main thread. Timers never fire by themselves: a due timer becomes a
// Timer message only when the loop's thread asks for the next message, and
// posted messages go first.
class MessageLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Thread-safe. Appends a message; the loop's thread gets it from Next.
  void Post(const Message& message);

  // Main thread. Arms (or re-arms) timer `id` of `target`: it is first due
  // `interval` after this call, then every `interval`. A timer that is already
  // armed starts counting again.
  void SetTimer(WindowHandle target, std::uint64_t id, std::chrono::milliseconds interval);

  // Main thread. Disarms the timer; a tick that has not been taken by Next
  // yet is not delivered.
  void KillTimer(WindowHandle target, std::uint64_t id);

  // Main thread. Waits for and returns the next message: a posted one if any,
  // otherwise the Timer message of the earliest due timer. Waits through the
  // installed waiter, if any.
  Message Next();

  // Main thread. Installs the waiter through which every loop of the main
  // thread waits from now on, in the place of any installed before. There
  // is one per process.
  static void InstallWaiter(LoopWaiter& waiter);
  // Main thread. Removes the waiter if it is the one installed: the loops
  // then wait on their own. Once this returns, Post no longer wakes it. A
  // waiter removes itself before it is destroyed.
  static void RemoveWaiter(LoopWaiter& waiter);

 private:
  struct Timer {
    WindowHandle target;
    std::uint64_t id;
    std::chrono::milliseconds interval;
    Clock::time_point due;
  };

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Message> queue_;
  std::vector<Timer> timers_;  // main thread only
};

}  // namespace platform
