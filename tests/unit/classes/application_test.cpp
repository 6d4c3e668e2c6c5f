#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "form.h"
#include "test_support.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(Title, IsTheFileNameCutAtTheFirstDotWithTheRestLowerCased) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/opt/AbcDef.exe", "Abcdef"},
      {"chimelet", "chimelet"},
      {"/usr/local/bin/Chime.Let.bin", "Chime"},
      {"./CHIMELET", "Chimelet"},
      {"/dir.with.dots/Tool", "Tool"},
      {".hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleForExecutable(c.path), c.title) << c.path;
  }
}

TEST(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  const struct {
    const char* message;
    const char* text;
  } cases[] = {
      {"Cannot play", "Cannot play."},     // letter
      {"Error 42", "Error 42."},           // digit
      {"Already ends.", "Already ends."},  // no second one
      {"", ""},                            // empty stays empty
      {"Really!", "Really!"},              // '!' sorts before '.'
      {"Reason:", "Reason:."},             // ':' sorts after '.'
      {"dash -", "dash -"},                // '-' sorts before '.'
      {"\xC3\xA9", "\xC3\xA9."},           // bytes above 127 sort after '.'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorBoxText(c.message), c.text) << c.message;
  }
}

namespace {

// A window whose handler runs a test's code.
struct ScriptedWindow : Window {
  std::function<void(const Message&)> script;
  void WndProc(const Message& message) override { script(message); }
};

Message Notice(Window& window) {
  return Message{window.Handle(), MessageId::MediaNotify, 0, 0};
}

}  // namespace

TEST(MessageLoop, CloseFromInsideAHandlerLetsTheHandlerFinishThenEndsTheLoop) {
  test::TestApplication t;
  TForm* form = nullptr;
  t.app.CreateForm(form);
  ASSERT_EQ(t.app.MainForm(), form);

  ScriptedWindow window;
  ScriptedWindow later;
  std::vector<std::string> steps;
  later.script = [&](const Message&) { steps.push_back("queued before the close"); };
  window.script = [&](const Message&) {
    steps.push_back("before close");
    form->Close();
    steps.push_back("after close");
    // Queued behind the quit message: never delivered.
    t.app.Loop().Post(Message{later.Handle(), MessageId::MediaNotify, 0, 0});
  };
  t.app.Loop().Post(Notice(window));
  t.app.Loop().Post(Notice(later));
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_TRUE(t.app.Terminated());
  EXPECT_EQ(steps,
            (std::vector<std::string>{"before close", "after close", "queued before the close"}));
  EXPECT_EQ(t.app.ExitCode(), 0);
  EXPECT_TRUE(form->Visible()) << "the loop shows the main form when it starts";
}

TEST(MessageLoop, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  test::TestApplication t;
  TForm* form = nullptr;
  t.app.CreateForm(form);

  ScriptedWindow failing;
  failing.script = [](const Message&) { throw EMCIDeviceError("Cannot play \"x.wav\": broken"); };
  ScriptedWindow failing_std;
  failing_std.script = [](const Message&) { throw std::runtime_error("out of luck."); };
  bool reached_after = false;
  ScriptedWindow after;
  after.script = [&](const Message&) {
    reached_after = true;
    form->Close();
  };
  t.app.Loop().Post(Notice(failing));
  t.app.Loop().Post(Notice(failing_std));
  t.app.Loop().Post(Notice(after));

  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_TRUE(reached_after);
  ASSERT_EQ(t.boxes.size(), 2u);
  EXPECT_EQ(t.boxes[0].first, "chimelet");
  EXPECT_EQ(t.boxes[0].second, "Cannot play \"x.wav\": broken.");
  EXPECT_EQ(t.boxes[1].second, "out of luck.");
}

TEST(MessageLoop, PostsFromOtherThreadsArriveInOrderOnTheLoopThread) {
  test::TestApplication t;
  TForm* form = nullptr;
  t.app.CreateForm(form);
  const auto loop_thread = std::this_thread::get_id();

  std::vector<std::int64_t> received;
  bool all_on_loop_thread = true;
  ScriptedWindow window;
  window.script = [&](const Message& m) {
    all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
    received.push_back(m.wparam);
    if (received.size() == 1000) {
      form->Close();
    }
  };
  const WindowHandle target = window.Handle();
  std::thread poster([&] {
    for (std::int64_t i = 0; i < 1000; ++i) {
      t.app.Loop().Post(Message{target, MessageId::MediaNotify, i, 0});
    }
  });
  ASSERT_TRUE(t.RunAtMost(10s));
  poster.join();
  ASSERT_EQ(received.size(), 1000u);
  for (std::int64_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
  }
  EXPECT_TRUE(all_on_loop_thread);
}

namespace {
// Stands in for the sound server's connection: records how long the loop
// asked it to wait, and waits until woken or that time has come (or, so that
// a test fails instead of hanging, five seconds have passed).
struct RecordingWaiter final : LoopWaiter {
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
  explicit InstalledWaiter(LoopWaiter& waiter) : waiter_(waiter) {
    MessageLoop::InstallWaiter(waiter);
  }
  ~InstalledWaiter() { MessageLoop::RemoveWaiter(waiter_); }
  InstalledWaiter(const InstalledWaiter&) = delete;
  InstalledWaiter& operator=(const InstalledWaiter&) = delete;

 private:
  LoopWaiter& waiter_;
};
}  // namespace

// The loop waits through an installed waiter: for a timer, until it is due;
// for posts from other threads, until one wakes it.
TEST(MessageLoop, WaitsThroughAnInstalledWaiterThatPostsWake) {
  RecordingWaiter waiter;
  InstalledWaiter installed(waiter);
  MessageLoop loop;
  const auto armed = LoopWaiter::Clock::now();
  loop.SetTimer(5, 7, 60ms);
  const Message tick = loop.Next();
  EXPECT_EQ(tick.id, MessageId::Timer);
  EXPECT_EQ(tick.wparam, 7);
  EXPECT_GE(LoopWaiter::Clock::now() - armed, 60ms);
  ASSERT_FALSE(waiter.waits.empty());
  ASSERT_TRUE(waiter.waits.front().has_value());
  EXPECT_GE(*waiter.waits.front(), armed + 60ms);
  loop.KillTimer(5, 7);

  waiter.waits.clear();
  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    loop.Post(Message{5, MessageId::MediaNotify, 42, 0});
  });
  const Message posted = loop.Next();
  poster.join();
  EXPECT_EQ(posted.id, MessageId::MediaNotify);
  EXPECT_EQ(posted.wparam, 42);
  ASSERT_FALSE(waiter.waits.empty());
  EXPECT_FALSE(waiter.waits.back().has_value());
  EXPECT_FALSE(waiter.gave_up);
}

TEST(MessageLoop, AMessageForADestroyedWindowIsDropped) {
  test::TestApplication t;
  TForm* form = nullptr;
  t.app.CreateForm(form);
  WindowHandle gone = 0;
  {
    ScriptedWindow window;
    window.script = [](const Message&) { FAIL() << "delivered to a destroyed window"; };
    gone = window.Handle();
  }
  t.app.Loop().Post(Message{gone, MessageId::MediaNotify, 0, 0});
  ScriptedWindow closer;
  closer.script = [&](const Message&) { form->Close(); };
  t.app.Loop().Post(Notice(closer));
  EXPECT_TRUE(t.RunAtMost(5s));
  EXPECT_EQ(FindWindow(gone), nullptr);
}

// Components hear that the description has loaded, in the order of their
// creation, before the form's creation handler runs.
TEST(Application, ComponentsAreLoadedBeforeTheCreationHandler) {
  struct Part : TComponent {
    std::vector<std::string>* log;
    std::string name;
    Part(TComponent* owner, std::vector<std::string>* events, std::string part_name)
        : TComponent(owner), log(events), name(std::move(part_name)) {}
    void Loaded() override { log->push_back(name + " loaded"); }
  };
  static std::vector<std::string> events;
  struct Described : TForm {
    Part first{this, &events, "first"};
    Part second{this, &events, "second"};
    explicit Described(TComponent* owner) : TForm(owner) {
      OnCreate = [](TObject*) { events.push_back("created"); };
    }
  };
  events.clear();
  test::TestApplication t;
  Described* form = nullptr;
  t.app.CreateForm(form);
  EXPECT_EQ(events, (std::vector<std::string>{"first loaded", "second loaded", "created"}));
  EXPECT_EQ(form->Components().size(), 2u);
}

TEST(Application, DestroysFormsNewestFirstAndClearsItself) {
  std::vector<std::string> destroyed;
  struct Recording : TForm {
    std::vector<std::string>* log = nullptr;
    std::string name;
    using TForm::TForm;
    ~Recording() override { log->push_back(name); }
  };
  {
    TApplication app("/bin/x");
    EXPECT_EQ(Application, &app);
    Recording* first = nullptr;
    Recording* second = nullptr;
    app.CreateForm(first);
    first->log = &destroyed;
    first->name = "first";
    app.CreateForm(second);
    second->log = &destroyed;
    second->name = "second";
    EXPECT_EQ(app.MainForm(), first);
    second->Close();  // not the main form: only hidden
    EXPECT_FALSE(second->Visible());
  }
  EXPECT_EQ(Application, nullptr);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "first"}));
}
