#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pulse_loop.h"

using namespace media;
using namespace std::chrono_literals;
using Clock = PulseLoop::Clock;

namespace {

// A pipe whose read end the loop watches.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ReadEnd() const { return fds[0]; }
  void Put() const { ASSERT_EQ(write(fds[1], "x", 1), 1); }
};

timeval UnixTimeIn(std::chrono::milliseconds delay) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const std::int64_t usec = static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec +
                            std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
  return timeval{static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000)};
}

// Runs rounds until `done` or `bound` has passed; whether `done` came.
template <typename Done>
bool IterateUntil(PulseLoop& loop, Done done, std::chrono::milliseconds bound = 5s) {
  const auto give_up = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= give_up) {
      return false;
    }
    loop.Iterate(give_up);
  }
  return true;
}

// Wakes the loop every few seconds until it is gone, so that a round
// that would wait for ever fails its test rather than hanging it.
class Rescuer {
 public:
  explicit Rescuer(PulseLoop& loop)
      : thread_([this, &loop] {
          std::unique_lock lock(mutex_);
          while (!gone_.wait_for(lock, 5s, [this] { return done_; })) {
            loop.Wake();
          }
        }) {}
  ~Rescuer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    gone_.notify_one();
    thread_.join();
  }
  Rescuer(const Rescuer&) = delete;
  Rescuer& operator=(const Rescuer&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable gone_;
  bool done_ = false;
  std::thread thread_;
};

struct Log {
  std::vector<std::string> calls;
  int destroyed = 0;
};

void Record(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t events, void* log) {
  static_cast<Log*>(log)->calls.push_back((events & PA_IO_EVENT_INPUT) != 0 ? "input" : "other");
}

void CountDestroyed(pa_mainloop_api*, pa_io_event*, void* log) {
  ++static_cast<Log*>(log)->destroyed;
}

}  // namespace

// A watched descriptor is reported when it is ready and for what it is
// watched; one no longer watched for input, or freed, is not reported again,
// and each event's destroy callback runs exactly once, with its userdata:
// after it was freed, or with the loop for one still held.
TEST(PulseLoop, WatchesDescriptorsUntilChangedOrFreed) {
  Log log;
  Log left_log;
  {
    PulseLoop loop;
    ASSERT_TRUE(loop.Valid());
    pa_mainloop_api* api = loop.Api();
    Pipe pipe;
    pa_io_event* watcher = api->io_new(api, pipe.ReadEnd(), PA_IO_EVENT_INPUT, Record, &log);
    api->io_set_destroy(watcher, CountDestroyed);
    pipe.Put();
    loop.Iterate(Clock::now() + 5s);
    ASSERT_EQ(log.calls, std::vector<std::string>{"input"});

    api->io_enable(watcher, PA_IO_EVENT_NULL);
    loop.Iterate(Clock::now() + 50ms);
    EXPECT_EQ(log.calls.size(), 1U) << "reported while not watched for input";

    api->io_enable(watcher, PA_IO_EVENT_INPUT);
    loop.Iterate(Clock::now() + 5s);
    EXPECT_EQ(log.calls.size(), 2U);

    api->io_free(watcher);
    loop.Iterate(Clock::now() + 50ms);
    EXPECT_EQ(log.calls.size(), 2U) << "reported after it was freed";
    EXPECT_EQ(log.destroyed, 1);
    loop.Iterate(Clock::now());
    EXPECT_EQ(log.destroyed, 1);

    pa_io_event* left = api->io_new(api, pipe.ReadEnd(), PA_IO_EVENT_INPUT, Record, &left_log);
    api->io_set_destroy(left, CountDestroyed);
  }
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(left_log.destroyed, 1);
  EXPECT_TRUE(left_log.calls.empty());
}

// A callback may free any event, its own or one that is ready in the same
// round: a freed one is never called, and its destroy callback runs once,
// after the round. Each of two ready watchers frees both, so whichever the
// loop calls first, the other is not called.
TEST(PulseLoop, AnEventFreedDuringARoundIsNotCalled) {
  PulseLoop loop;
  ASSERT_TRUE(loop.Valid());
  pa_mainloop_api* api = loop.Api();
  Pipe first;
  Pipe second;
  struct State {
    pa_io_event* events[2] = {nullptr, nullptr};
    int calls = 0;
    int destroyed = 0;
  } state;
  const auto free_both = [](pa_mainloop_api* loop_api, pa_io_event*, int, pa_io_event_flags_t,
                            void* data) {
    auto* seen = static_cast<State*>(data);
    ++seen->calls;
    for (pa_io_event*& event : seen->events) {
      loop_api->io_free(std::exchange(event, nullptr));
    }
  };
  state.events[0] = api->io_new(api, first.ReadEnd(), PA_IO_EVENT_INPUT, free_both, &state);
  state.events[1] = api->io_new(api, second.ReadEnd(), PA_IO_EVENT_INPUT, free_both, &state);
  for (pa_io_event* event : state.events) {
    api->io_set_destroy(event, [](pa_mainloop_api*, pa_io_event*, void* data) {
      ++static_cast<State*>(data)->destroyed;
    });
  }
  first.Put();
  second.Put();
  loop.Iterate(Clock::now() + 5s);
  EXPECT_EQ(state.calls, 1) << "called after an earlier callback of the round freed it";
  EXPECT_EQ(state.destroyed, 0) << "released while the round could still reach it";
  loop.Iterate(Clock::now());
  EXPECT_EQ(state.destroyed, 2);
  loop.Iterate(Clock::now() + 20ms);
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(state.destroyed, 2);
}

// A timer fires once, at its time and not before, for a time given on the
// wall clock and for one marked as monotonic (as libpulse gives them to its
// own loop); it is handed back the time it was given, on the same clock, may
// set itself again from its callback, and one set to no time does not fire.
TEST(PulseLoop, TimersFireOnceAtTheirTime) {
  struct Case {
    const char* name;
    bool monotonic_mark;
  };
  for (const Case& c : {Case{"Unix time", false}, Case{"monotonic time", true}}) {
    SCOPED_TRACE(c.name);
    PulseLoop loop;
    pa_mainloop_api* api = loop.Api();
    struct State {
      std::vector<Clock::time_point> fired;
      std::vector<timeval> handed_back;
      bool again = true;
    } state;
    timeval due{};
    const auto set_at = Clock::now();
    if (c.monotonic_mark) {
      const auto since_epoch =
          std::chrono::duration_cast<std::chrono::microseconds>((set_at + 80ms).time_since_epoch());
      due.tv_sec = static_cast<time_t>(since_epoch.count() / 1000000);
      due.tv_usec = static_cast<suseconds_t>(since_epoch.count() % 1000000) | (1 << 30);
    } else {
      due = UnixTimeIn(80ms);
    }
    pa_time_event* timer = api->time_new(
        api, &due,
        [](pa_mainloop_api* loop_api, pa_time_event* self, const timeval* time, void* data) {
          auto* seen = static_cast<State*>(data);
          seen->fired.push_back(Clock::now());
          seen->handed_back.push_back(*time);
          if (std::exchange(seen->again, false)) {
            const timeval later = UnixTimeIn(40ms);
            loop_api->time_restart(self, &later);
          }
        },
        &state);
    ASSERT_TRUE(IterateUntil(loop, [&] { return state.fired.size() == 2; }));
    EXPECT_GE(state.fired[0] - set_at, 79ms);
    EXPECT_GE(state.fired[1] - state.fired[0], 39ms);
    // On the clock it was given on; a Unix time goes through the monotonic
    // clock and back, which may move it by a microsecond or so.
    const auto mark = std::int64_t{1} << 30;
    const auto usec = [mark](const timeval& time) {
      return static_cast<std::int64_t>(time.tv_sec) * 1000000 + (time.tv_usec & ~mark);
    };
    EXPECT_EQ(state.handed_back[0].tv_usec & mark, due.tv_usec & mark);
    EXPECT_NEAR(static_cast<double>(usec(state.handed_back[0])), static_cast<double>(usec(due)),
                100.0);
    loop.Iterate(Clock::now() + 150ms);
    EXPECT_EQ(state.fired.size(), 2U) << "a timer fired twice for one setting";

    api->time_restart(timer, nullptr);
    const timeval soon = UnixTimeIn(10ms);
    pa_time_event* other = api->time_new(
        api, nullptr, [](pa_mainloop_api*, pa_time_event*, const timeval*, void*) {}, nullptr);
    api->time_free(other);
    api->time_restart(timer, &soon);
    api->time_restart(timer, nullptr);
    loop.Iterate(Clock::now() + 100ms);
    EXPECT_EQ(state.fired.size(), 2U) << "a timer set to no time fired";
  }
}

// The earliest timer bounds the wait even when the caller gives none, and
// a time already past fires in the next round.
TEST(PulseLoop, TheEarliestTimerEndsTheWait) {
  PulseLoop loop;
  const Rescuer rescuer(loop);
  pa_mainloop_api* api = loop.Api();
  int fired = 0;
  const auto count = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    ++*static_cast<int*>(data);
  };
  const timeval past = UnixTimeIn(-1000ms);
  api->time_new(api, &past, count, &fired);
  loop.Iterate(std::nullopt);
  EXPECT_EQ(fired, 1);

  const timeval soon = UnixTimeIn(30ms);
  const timeval late = UnixTimeIn(60s);
  api->time_new(api, &late, count, &fired);
  api->time_new(api, &soon, count, &fired);
  const auto start = Clock::now();
  loop.Iterate(std::nullopt);
  EXPECT_EQ(fired, 2);
  EXPECT_LT(Clock::now() - start, 5s) << "the timer did not bound the wait";
}

// With nothing to do, a round lasts until its time has come, however
// long the wait: a long one is taken in parts, but one round all the same.
TEST(PulseLoop, ARoundWithNothingToDoLastsUntilItsTime) {
  PulseLoop loop;
  for (const auto wait : {Clock::duration(500us), Clock::duration(2100us),
                          Clock::duration(2500us), Clock::duration(40ms)}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(wait).count());
    const auto until = Clock::now() + wait;
    loop.Iterate(until);
    EXPECT_GE(Clock::now(), until) << "the round ended before its time";
  }
}

// Enabled deferred work runs once a round, without waiting for anything
// else; disabled, it neither runs nor keeps the loop from waiting.
TEST(PulseLoop, DeferredWorkRunsEachRoundWhileEnabled) {
  PulseLoop loop;
  const Rescuer rescuer(loop);
  pa_mainloop_api* api = loop.Api();
  int runs = 0;
  pa_defer_event* work = api->defer_new(
      api, [](pa_mainloop_api*, pa_defer_event*, void* data) { ++*static_cast<int*>(data); },
      &runs);
  const auto first = Clock::now();
  loop.Iterate(std::nullopt);
  loop.Iterate(std::nullopt);
  EXPECT_EQ(runs, 2);
  EXPECT_LT(Clock::now() - first, 5s) << "the loop waited with work to do";

  api->defer_enable(work, 0);
  const auto start = Clock::now();
  loop.Iterate(Clock::now() + 50ms);
  EXPECT_EQ(runs, 2);
  EXPECT_GE(Clock::now() - start, 45ms) << "disabled work kept the loop from waiting";

  api->defer_enable(work, 1);
  loop.Iterate(std::nullopt);
  EXPECT_EQ(runs, 3);
  api->defer_free(work);
  loop.Iterate(Clock::now() + 20ms);
  EXPECT_EQ(runs, 3);
}

// Another thread's Wake ends a wait that has no bound; one given before the
// round ends the next round at once.
TEST(PulseLoop, WakeFromAnotherThreadEndsTheWait) {
  PulseLoop loop;
  std::thread waker([&loop] {
    std::this_thread::sleep_for(50ms);
    loop.Wake();
  });
  const auto start = Clock::now();
  loop.Iterate(std::nullopt);
  waker.join();
  EXPECT_GE(Clock::now() - start, 40ms);
  // Woken once, the loop waits again in the next round.
  const auto again = Clock::now();
  loop.Iterate(Clock::now() + 50ms);
  EXPECT_GE(Clock::now() - again, 45ms) << "the wake-up was left pending";
  // A wake-up that comes before the round (a message posted just before the
  // message loop waits) ends it at once.
  loop.Wake();
  const auto early = Clock::now();
  loop.Iterate(Clock::now() + 5s);
  EXPECT_LT(Clock::now() - early, 1s) << "a wake-up given before the round was lost";
}
