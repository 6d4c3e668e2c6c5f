#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "message.h"

namespace platform {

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
  // otherwise the Timer message of the earliest due timer.
  Message Next();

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
