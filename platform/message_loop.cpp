/*
 * Hands posted messages and timer ticks to one thread through Next, which sleeps on a condition
 * variable when neither is ready. The mutex guards the queue alone, since the timers are touched
 * only by the loop's thread. Each wake-up, whatever its cause, makes Next look at the queue first
 * and then at the earliest timer.
 */
#include "message_loop.h"

#include <algorithm>

namespace platform {

void MessageLoop::Post(const Message& message) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
  }
  posted_.notify_one();
}

void MessageLoop::SetTimer(WindowHandle target, std::uint64_t id,
                           std::chrono::milliseconds interval) {
  KillTimer(target, id);
  timers_.push_back(Timer{target, id, interval, Clock::now() + interval});
}

void MessageLoop::KillTimer(WindowHandle target, std::uint64_t id) {
  std::erase_if(timers_,
                [&](const Timer& timer) { return timer.target == target && timer.id == id; });
}

Message MessageLoop::Next() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Message message = queue_.front();
      queue_.pop_front();
      return message;
    }
    auto earliest = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (earliest == timers_.end()) {
      posted_.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    if (earliest->due <= now) {
      // A late loop gets one tick, not a burst of the ticks it missed.
      earliest->due += earliest->interval;
      if (earliest->due <= now) {
        // With a 100 ms interval due at 1000, a call at 1050 moves the due time to 1100 and keeps
        // the rhythm; one at 1350 finds 1100 past too and restarts from now, at 1450.
        earliest->due = now + earliest->interval;
      }
      return Message{earliest->target, MessageId::Timer, static_cast<std::int64_t>(earliest->id),
                     0};
    }
    posted_.wait_until(lock, earliest->due);
  }
}

}  // namespace platform
