#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "loop_waiter.h"
#include "window_system.h"
#include "window_table.h"

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

// The quit message: a message for no window.
constexpr std::uint32_t kQuitMessage = 0x0012;

struct Timer {
  WindowHandle window;
  std::uintptr_t id;
  std::chrono::milliseconds interval;
  Clock::time_point due;
};

// The main thread's queue. Posting may come from any thread; the timers and
// the waiting belong to the main thread.
struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<Message> messages;
  std::vector<Timer> timers;  // main thread only
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// Posting reads the installed waiter under this lock, so that one being
// removed is never woken once RemoveLoopWaiter has returned.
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

void Post(const Message& message) {
  Queue& queue = TheQueue();
  {
    std::lock_guard lock(queue.mutex);
    queue.messages.push_back(message);
  }
  if (!WakeInstalledWaiter()) {
    queue.posted.notify_one();
  }
}

}  // namespace

void InstallLoopWaiter(LoopWaiter& waiter) {
  std::lock_guard lock(waiter_mutex);
  installed_waiter = &waiter;
}

void RemoveLoopWaiter(LoopWaiter& waiter) {
  std::lock_guard lock(waiter_mutex);
  if (installed_waiter == &waiter) {
    installed_waiter = nullptr;
  }
}

void PostWindowMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wparam,
                       std::intptr_t lparam) {
  Post(Message{window, id, wparam, lparam});
}

void PostQuit(int exit_code) {
  Post(Message{0, kQuitMessage, static_cast<std::uintptr_t>(exit_code), 0});
}

void SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t interval_ms) {
  KillWindowTimer(window, id);
  const std::chrono::milliseconds interval(interval_ms);
  TheQueue().timers.push_back(Timer{window, id, interval, Clock::now() + interval});
}

void KillWindowTimer(WindowHandle window, std::uintptr_t id) {
  std::erase_if(TheQueue().timers,
                [&](const Timer& timer) { return timer.window == window && timer.id == id; });
}

void KillTimersOf(WindowHandle window) {
  std::erase_if(TheQueue().timers, [&](const Timer& timer) { return timer.window == window; });
}

void DiscardQueuedMessages() {
  Queue& queue = TheQueue();
  queue.timers.clear();
  std::lock_guard lock(queue.mutex);
  queue.messages.clear();
}

bool GetNextMessage(Message& message) {
  Queue& queue = TheQueue();
  std::unique_lock lock(queue.mutex);
  for (;;) {
    if (!queue.messages.empty()) {
      const Message next = queue.messages.front();
      queue.messages.pop_front();
      if (next.window == 0 && next.id == kQuitMessage) {
        return false;
      }
      message = next;
      return true;
    }
    auto earliest =
        std::min_element(queue.timers.begin(), queue.timers.end(),
                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
    std::optional<Clock::time_point> until;
    if (earliest != queue.timers.end()) {
      const auto now = Clock::now();
      if (earliest->due <= now) {
        // A late loop gets one tick, not a burst of the ticks it missed.
        earliest->due += earliest->interval;
        if (earliest->due <= now) {
          earliest->due = now + earliest->interval;
        }
        message = Message{earliest->window, kTimerMessage, earliest->id, 0};
        return true;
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
      queue.posted.wait_until(lock, *until);
    } else {
      queue.posted.wait(lock);
    }
  }
}

void DispatchToWindow(const Message& message) {
  if (WindowTarget* target = TargetOf(message.window)) {
    target->WindowMessage(message);
  }
}

}  // namespace os
