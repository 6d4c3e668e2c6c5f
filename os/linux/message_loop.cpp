#include "message_loop.h"

#include <algorithm>

namespace platform {

namespace {
// Post reads the installed waiter under this lock, so that one being removed
// is never woken once RemoveWaiter has returned.
std::mutex waiter_mutex;
LoopWaiter* installed_waiter = nullptr;

// Wakes the installed waiter; false when there is none.
bool WakeInstalledWaiter() {
  std::lock_guard lock(waiter_mutex);
  if (installed_waiter == nullptr) {
    return false;
  }
  installed_waiter->Wake();
  return true;
}
}  // namespace

void MessageLoop::InstallWaiter(LoopWaiter& waiter) {
  std::lock_guard lock(waiter_mutex);
  installed_waiter = &waiter;
}

void MessageLoop::RemoveWaiter(LoopWaiter& waiter) {
  std::lock_guard lock(waiter_mutex);
  if (installed_waiter == &waiter) {
    installed_waiter = nullptr;
  }
}

void MessageLoop::Post(const Message& message) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(message);
  }
  if (!WakeInstalledWaiter()) {
    posted_.notify_one();
  }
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
    std::optional<Clock::time_point> until;
    if (earliest != timers_.end()) {
      const auto now = Clock::now();
      if (earliest->due <= now) {
        // A late loop gets one tick, not a burst of the ticks it missed.
        earliest->due += earliest->interval;
        if (earliest->due <= now) {
          earliest->due = now + earliest->interval;
        }
        return Message{earliest->target, MessageId::Timer,
                       static_cast<std::int64_t>(earliest->id), 0};
      }
      until = earliest->due;
    }
    // Only this thread changes the installed waiter, so it can be read here
    // without its lock. A message posted from now on wakes it.
    if (LoopWaiter* waiter = installed_waiter; waiter != nullptr) {
      lock.unlock();
      waiter->Wait(until);
      lock.lock();
    } else if (until) {
      posted_.wait_until(lock, *until);
    } else {
      posted_.wait(lock);
    }
  }
}

}  // namespace platform
