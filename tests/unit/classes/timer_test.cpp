/*
 * Checks when a TTimer ticks, using real waits and a real message loop. The tests arm the timer,
 * start the loop with RunAtMost and count the handler's calls. Closing the form ends the loop,
 * which is done either by the handler under test or by a second timer named stopper. The bounds
 * are loose where the machine's scheduling could shift a tick.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "form.h"
#include "test_support.h"
#include "timer.h"

using namespace classes;
using namespace media;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct TimerForm : TForm {
  TTimer timer{this};
  using TForm::TForm;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// The timer counts from the moment it is armed, not from the loop's start;
// its tick is only delivered once the loop runs.
TEST(Timer, CountsFromArmingAndTicksOnlyInTheLoop) {
  test::TestApplication t;
  TimerForm* form = nullptr;
  t.app.CreateForm(form);

  int ticks = 0;
  double armed_to_tick = 0;
  double loop_to_tick = 0;
  Clock::time_point loop_start;
  // Read before the timer is armed, so the measured time can't come out shorter than the timer's
  // own count.
  const auto armed = Clock::now();
  form->timer.SetInterval(200ms);
  form->timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &form->timer);
    ++ticks;
    armed_to_tick = MsSince(armed);
    loop_to_tick = MsSince(loop_start);
    // Stops a second tick from arriving before the loop has ended, which would break the count of
    // one.
    form->timer.SetEnabled(false);
    form->Close();
  });
  // Uses up 150 of the 200 ms, so about 50 ms are left when the loop starts.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ticks, 0) << "no tick before the loop runs";
  // Re-enabling an enabled timer must not restart its count.
  form->timer.SetEnabled(true);
  // The handler reads this by reference, so it must be set before the loop can deliver a tick.
  loop_start = Clock::now();
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_EQ(ticks, 1);
  EXPECT_GE(armed_to_tick, 195);
  // A count that began with the loop, or again at SetEnabled(true), would take about 200 ms here
  // instead of about 50.
  EXPECT_LT(loop_to_tick, 150) << "the tick came a full interval after the loop started";
}

TEST(Timer, ALateLoopGetsOneTickNotABurst) {
  test::TestApplication t;
  TimerForm* form = nullptr;
  t.app.CreateForm(form);
  int ticks = 0;
  form->timer.SetInterval(20ms);
  form->timer.SetOnTimer([&](TObject*) { ++ticks; });
  std::this_thread::sleep_for(200ms);  // ten intervals pass before the loop runs
  TTimer stopper(form);
  // Armed after the sleep, so the loop runs for about 30 ms. That leaves room for the one overdue
  // tick and one or two at the 20 ms interval, while replaying the missed intervals would give ten
  // or more.
  stopper.SetInterval(30ms);
  stopper.SetOnTimer([&](TObject*) { form->Close(); });
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_GE(ticks, 1);
  EXPECT_LE(ticks, 3);
}

TEST(Timer, ADisabledTimerNeverTicks) {
  using Setup = std::function<void(TTimer&, const TNotifyEvent&)>;
  const struct {
    const char* name;
    // Gets the timer and a counting handler, and makes its calls in its own order, since the
    // result must not depend on which setter comes last.
    Setup setup;
  } cases[] = {
      {"disabled after arming",
       [](TTimer& timer, const TNotifyEvent& count) {
         timer.SetInterval(10ms);
         timer.SetOnTimer(count);
         timer.SetEnabled(false);
       }},
      {"disabled before the handler is set",
       [](TTimer& timer, const TNotifyEvent& count) {
         timer.SetEnabled(false);
         timer.SetInterval(10ms);
         timer.SetOnTimer(count);
       }},
      {"zero interval",
       [](TTimer& timer, const TNotifyEvent& count) {
         timer.SetInterval(0ms);
         timer.SetOnTimer(count);
       }},
      {"handler removed",
       [](TTimer& timer, const TNotifyEvent& count) {
         timer.SetInterval(10ms);
         timer.SetOnTimer(count);
         // Taking the handler away must leave nothing to call when the 10 ms are up.
         timer.SetOnTimer(nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApplication t;
    TimerForm* form = nullptr;
    t.app.CreateForm(form);
    int ticks = 0;
    c.setup(form->timer, [&](TObject*) { ++ticks; });
    TTimer stopper(form);
    // Long enough for a 10 ms timer to tick about fifteen times, so a count of zero means
    // something.
    stopper.SetInterval(150ms);
    stopper.SetOnTimer([&](TObject*) { form->Close(); });
    ASSERT_TRUE(t.RunAtMost(5s));
    EXPECT_EQ(ticks, 0);
  }
}

TEST(Timer, DisablingInsideItsHandlerStopsFurtherTicks) {
  test::TestApplication t;
  TimerForm* form = nullptr;
  t.app.CreateForm(form);
  int ticks = 0;
  form->timer.SetInterval(10ms);
  form->timer.SetOnTimer([&](TObject*) {
    ++ticks;
    // Only the timer is stopped, not the loop, which runs on until the stopper fires at 150 ms. A
    // tick that still slipped through would raise the count above one.
    form->timer.SetEnabled(false);
  });
  TTimer stopper(form);
  stopper.SetInterval(150ms);
  stopper.SetOnTimer([&](TObject*) { form->Close(); });
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_EQ(ticks, 1);
}
