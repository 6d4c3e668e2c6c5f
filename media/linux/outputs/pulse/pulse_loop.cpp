#include "pulse_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

// The events that libpulse holds handles to. Each belongs to the loop that
// made it, which owns it until it is released after being freed.

struct pa_io_event {
  media::PulseLoop* loop = nullptr;
  int fd = -1;
  pa_io_event_flags_t events = PA_IO_EVENT_NULL;
  pa_io_event_cb_t callback = nullptr;
  void* userdata = nullptr;
  pa_io_event_destroy_cb_t destroy = nullptr;
  bool freed = false;
};

struct pa_time_event {
  media::PulseLoop* loop = nullptr;
  bool enabled = false;
  media::PulseLoop::Clock::time_point due;
  timeval requested{};  // the time as given, handed back to the callback
  pa_time_event_cb_t callback = nullptr;
  void* userdata = nullptr;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool freed = false;
};

struct pa_defer_event {
  media::PulseLoop* loop = nullptr;
  bool enabled = false;
  pa_defer_event_cb_t callback = nullptr;
  void* userdata = nullptr;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  bool freed = false;
};

namespace media {
namespace {

// libpulse marks a time on the monotonic clock with this bit of tv_usec. It
// gives such times only to its own loop; should one come here, it is read as
// what it is.
constexpr std::int64_t kMonotonicTimeMark = std::int64_t{1} << 30;

// The kernel may end a timed poll late by a thousandth of its length (0.2
// ms for the 200 ms start-up tick), but by no more than the thread's timer
// slack (50 microseconds unless changed) when the wait is short. So a longer
// wait is taken in two parts, the second this long.
constexpr auto kFinalWait = std::chrono::milliseconds(1);

PulseLoop::Clock::time_point ToLoopTime(const timeval& time) {
  const auto usec = static_cast<std::int64_t>(time.tv_usec);
  if ((usec & kMonotonicTimeMark) != 0) {
    return PulseLoop::Clock::time_point(std::chrono::seconds(time.tv_sec) +
                                        std::chrono::microseconds(usec & ~kMonotonicTimeMark));
  }
  const auto unix_time = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(usec)));
  return PulseLoop::Clock::now() + std::chrono::duration_cast<PulseLoop::Clock::duration>(
                                       unix_time - std::chrono::system_clock::now());
}

short ToPollEvents(pa_io_event_flags_t events) {
  short wanted = 0;
  if ((events & PA_IO_EVENT_INPUT) != 0) {
    wanted |= POLLIN;
  }
  if ((events & PA_IO_EVENT_OUTPUT) != 0) {
    wanted |= POLLOUT;
  }
  if ((events & PA_IO_EVENT_HANGUP) != 0) {
    wanted |= POLLHUP;
  }
  if ((events & PA_IO_EVENT_ERROR) != 0) {
    wanted |= POLLERR;
  }
  return wanted;
}

pa_io_event_flags_t FromPollEvents(short revents) {
  unsigned events = PA_IO_EVENT_NULL;
  if ((revents & POLLIN) != 0) {
    events |= PA_IO_EVENT_INPUT;
  }
  if ((revents & POLLOUT) != 0) {
    events |= PA_IO_EVENT_OUTPUT;
  }
  if ((revents & POLLHUP) != 0) {
    events |= PA_IO_EVENT_HANGUP;
  }
  if ((revents & (POLLERR | POLLNVAL)) != 0) {
    events |= PA_IO_EVENT_ERROR;
  }
  return static_cast<pa_io_event_flags_t>(events);
}

PulseLoop* LoopOf(pa_mainloop_api* api) {
  return static_cast<PulseLoop*>(api->userdata);
}

// Polls until a descriptor is ready or `wake_at` has come (no bound when it
// has no value); returns what ppoll returned.
int PollUntil(std::vector<pollfd>& polled, std::optional<PulseLoop::Clock::time_point> wake_at) {
  using Clock = PulseLoop::Clock;
  if (!wake_at) {
    return ppoll(polled.data(), polled.size(), nullptr, nullptr);
  }
  for (;;) {
    auto left = std::max(Clock::duration::zero(), *wake_at - Clock::now());
    const bool in_parts = left > 2 * kFinalWait;
    if (in_parts) {
      left -= kFinalWait;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{
        .tv_sec = static_cast<time_t>(seconds.count()),
        .tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    const int ready = ppoll(polled.data(), polled.size(), &timeout, nullptr);
    if (ready != 0 || !in_parts) {
      return ready;
    }
  }
}

}  // namespace

struct PulseLoop::Functions {
  static pa_io_event* IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events,
                            pa_io_event_cb_t callback, void* userdata) {
    PulseLoop* loop = LoopOf(api);
    loop->io_events_.push_back(
        std::make_unique<pa_io_event>(pa_io_event{loop, fd, events, callback, userdata}));
    return loop->io_events_.back().get();
  }
  static void IoEnable(pa_io_event* event, pa_io_event_flags_t events) { event->events = events; }
  static void IoFree(pa_io_event* event) {
    event->freed = true;
    event->loop->any_freed_ = true;
  }
  static void IoSetDestroy(pa_io_event* event, pa_io_event_destroy_cb_t destroy) {
    event->destroy = destroy;
  }

  static pa_time_event* TimeNew(pa_mainloop_api* api, const timeval* time,
                                pa_time_event_cb_t callback, void* userdata) {
    PulseLoop* loop = LoopOf(api);
    loop->time_events_.push_back(
        std::make_unique<pa_time_event>(pa_time_event{loop, false, {}, {}, callback, userdata}));
    pa_time_event* event = loop->time_events_.back().get();
    TimeRestart(event, time);
    return event;
  }
  static void TimeRestart(pa_time_event* event, const timeval* time) {
    event->enabled = time != nullptr;
    if (time != nullptr) {
      event->requested = *time;
      event->due = ToLoopTime(*time);
    }
  }
  static void TimeFree(pa_time_event* event) {
    event->freed = true;
    event->loop->any_freed_ = true;
  }
  static void TimeSetDestroy(pa_time_event* event, pa_time_event_destroy_cb_t destroy) {
    event->destroy = destroy;
  }

  // Deferred work starts enabled.
  static pa_defer_event* DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t callback,
                                  void* userdata) {
    PulseLoop* loop = LoopOf(api);
    loop->defer_events_.push_back(
        std::make_unique<pa_defer_event>(pa_defer_event{loop, true, callback, userdata}));
    return loop->defer_events_.back().get();
  }
  static void DeferEnable(pa_defer_event* event, int enable) { event->enabled = enable != 0; }
  static void DeferFree(pa_defer_event* event) {
    event->freed = true;
    event->loop->any_freed_ = true;
  }
  static void DeferSetDestroy(pa_defer_event* event, pa_defer_event_destroy_cb_t destroy) {
    event->destroy = destroy;
  }

  // The loop runs as long as the program waits on it; libpulse itself never
  // asks it to quit, and the program does not.
  static void Quit(pa_mainloop_api*, int) {}

  // Takes the events to release out of `events` (all of them when
  // `everything`) and calls their destroy callbacks, which may free others.
  template <typename Event, typename Destroy>
  static void Release(pa_mainloop_api* api, std::vector<std::unique_ptr<Event>>& events,
                      bool everything, Destroy destroy_of) {
    std::vector<std::unique_ptr<Event>> released;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (everything || events[i]->freed) {
        released.push_back(std::move(events[i]));
      } else if (i != kept) {
        events[kept++] = std::move(events[i]);
      } else {
        ++kept;
      }
    }
    events.resize(kept);
    for (const std::unique_ptr<Event>& event : released) {
      if (auto destroy = destroy_of(*event); destroy != nullptr) {
        destroy(api, event.get(), event->userdata);
      }
    }
  }
};

PulseLoop::PulseLoop() {
  api_.userdata = this;
  api_.io_new = Functions::IoNew;
  api_.io_enable = Functions::IoEnable;
  api_.io_free = Functions::IoFree;
  api_.io_set_destroy = Functions::IoSetDestroy;
  api_.time_new = Functions::TimeNew;
  api_.time_restart = Functions::TimeRestart;
  api_.time_free = Functions::TimeFree;
  api_.time_set_destroy = Functions::TimeSetDestroy;
  api_.defer_new = Functions::DeferNew;
  api_.defer_enable = Functions::DeferEnable;
  api_.defer_free = Functions::DeferFree;
  api_.defer_set_destroy = Functions::DeferSetDestroy;
  api_.quit = Functions::Quit;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PulseLoop::~PulseLoop() {
  // A destroy callback may free further events; those are released too.
  while (!io_events_.empty() || !time_events_.empty() || !defer_events_.empty()) {
    ReleaseFreed(true);
  }
  if (wake_fd_ >= 0) {
    close(wake_fd_);
  }
}

void PulseLoop::ReleaseFreed(bool everything) {
  if (!everything && !any_freed_) {
    return;
  }
  any_freed_ = false;
  Functions::Release(&api_, io_events_, everything,
                     [](const pa_io_event& event) { return event.destroy; });
  Functions::Release(&api_, time_events_, everything,
                     [](const pa_time_event& event) { return event.destroy; });
  Functions::Release(&api_, defer_events_, everything,
                     [](const pa_defer_event& event) { return event.destroy; });
}

bool PulseLoop::RunDeferred() {
  bool ran = false;
  // By index: the work may add more, which waits for the next round.
  const std::size_t count = defer_events_.size();
  for (std::size_t i = 0; i < count; ++i) {
    pa_defer_event* event = defer_events_[i].get();
    if (event->enabled && !event->freed) {
      ran = true;
      event->callback(&api_, event, event->userdata);
    }
  }
  return ran;
}

std::optional<PulseLoop::Clock::time_point> PulseLoop::EarliestTimer() const {
  std::optional<Clock::time_point> earliest;
  for (const std::unique_ptr<pa_time_event>& event : time_events_) {
    if (event->enabled && !event->freed && (!earliest || event->due < *earliest)) {
      earliest = event->due;
    }
  }
  return earliest;
}

void PulseLoop::RunDueTimers() {
  const Clock::time_point now = Clock::now();
  const std::size_t count = time_events_.size();
  for (std::size_t i = 0; i < count; ++i) {
    pa_time_event* event = time_events_[i].get();
    if (event->enabled && !event->freed && event->due <= now) {
      // Fired once: the callback may set it again.
      event->enabled = false;
      const timeval requested = event->requested;
      event->callback(&api_, event, &requested, event->userdata);
    }
  }
}

void PulseLoop::Iterate(std::optional<Clock::time_point> until) {
  ReleaseFreed(false);
  if (RunDeferred()) {
    return;
  }
  std::optional<Clock::time_point> wake_at = EarliestTimer();
  if (until && (!wake_at || *until < *wake_at)) {
    wake_at = until;
  }

  std::vector<pollfd> polled{{wake_fd_, POLLIN, 0}};
  std::vector<pa_io_event*> watchers;
  polled.reserve(io_events_.size() + 1);
  watchers.reserve(io_events_.size());
  for (const std::unique_ptr<pa_io_event>& event : io_events_) {
    if (!event->freed) {
      polled.push_back({event->fd, ToPollEvents(event->events), 0});
      watchers.push_back(event.get());
    }
  }
  const int ready = PollUntil(polled, wake_at);
  if (ready < 0) {
    return;  // a signal: the caller looks again
  }
  if ((polled[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
  }
  RunDueTimers();
  for (std::size_t i = 0; i < watchers.size() && ready > 0; ++i) {
    pa_io_event* event = watchers[i];
    // A watcher freed by an earlier callback of this round is not called.
    if (const short revents = polled[i + 1].revents; revents != 0 && !event->freed) {
      event->callback(&api_, event, event->fd, FromPollEvents(revents), event->userdata);
    }
  }
}

void PulseLoop::Wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the loop.
  [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

}  // namespace media
