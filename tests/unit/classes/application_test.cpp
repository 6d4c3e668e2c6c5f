/*
 * Checks the application object and its message loop: the title taken from the executable's path,
 * the text of error boxes, the delivery of posted messages, and the creation and destruction of
 * forms. The loop tests create a form, which as the first one becomes the main form, post messages
 * to windows that run a script, and then start the loop with a time limit. Closing the main form
 * from a script ends the loop. Messages posted beforehand wait in the queue and are delivered in
 * the order of posting.
 */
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
#include "window_object.h"
#include "window_system.h"
#include "test_support.h"

using namespace classes;
using namespace std::chrono_literals;

TEST(Title, IsTheFileNameCutAtTheFirstDotWithTheRestLowerCased) {
  // The first letter keeps the case it has: "AbcDef" gives "Abcdef", but "chimelet" is not
  // capitalized. Directories are dropped before the cut, so the dots in "/dir.with.dots" do not
  // count, while ".hidden" is cut at its first character and leaves nothing.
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
  // Only the last character counts, compared by its code with '.', which is 46: ':' is 58 and gets
  // a full stop, '!' is 33 and gets none. The last row ends in the byte 0xA9, which must be
  // compared as unsigned, since as a signed char it would be negative and sort before '.'.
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

// A message of the tests' own.
constexpr std::uint32_t kTestMessage = 0x8000;

// A window whose handler runs a test's code.
struct ScriptedWindow : WindowObject {
  ScriptedWindow() : WindowObject(os::WindowKind::kMessageOnly, {}) {}
  // Has to be set before a message arrives, because calling an empty std::function throws
  // std::bad_function_call.
  std::function<void(const os::Message&)> script;
  void WndProc(const os::Message& message) override { script(message); }
};

void PostNotice(WindowObject& window, std::uintptr_t value = 0) {
  os::PostWindowMessage(window.Handle(), kTestMessage, value, 0);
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
  later.script = [&](const os::Message&) { steps.push_back("queued before the close"); };
  window.script = [&](const os::Message&) {
    steps.push_back("before close");
    form->Close();
    steps.push_back("after close");
    // Queued behind the quit message: never delivered.
    PostNotice(later);
  };
  PostNotice(window);
  // Queued before the loop starts and so ahead of the quit message: this one is still delivered
  // although the form has closed by then.
  PostNotice(later);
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
  // This text ends in a letter and gains a full stop in the box; the one of the standard exception
  // below already ends with one and stays as it is.
  failing.script = [](const os::Message&) { throw EMCIDeviceError("Cannot play \"x.wav\": broken"); };
  ScriptedWindow failing_std;
  failing_std.script = [](const os::Message&) { throw std::runtime_error("out of luck."); };
  bool reached_after = false;
  ScriptedWindow after;
  after.script = [&](const os::Message&) {
    reached_after = true;
    form->Close();
  };
  PostNotice(failing);
  PostNotice(failing_std);
  PostNotice(after);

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

  // Needs no lock: the script fills it on the loop thread, which all_on_loop_thread confirms, and
  // the test reads it after the loop has ended.
  std::vector<std::uintptr_t> received;
  bool all_on_loop_thread = true;
  ScriptedWindow window;
  window.script = [&](const os::Message& m) {
    all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
    received.push_back(m.wparam);
    // Closing at the 1000th message keeps the loop running until all have come; if one were lost,
    // the time limit would run out instead.
    if (received.size() == 1000) {
      form->Close();
    }
  };
  // Read here so that the posting thread works with the handle's value only and never touches the
  // window object.
  const os::WindowHandle target = window.Handle();
  std::thread poster([&] {
    for (std::uintptr_t i = 0; i < 1000; ++i) {
      os::PostWindowMessage(target, kTestMessage, i, 0);
    }
  });
  ASSERT_TRUE(t.RunAtMost(10s));
  poster.join();
  ASSERT_EQ(received.size(), 1000u);
  for (std::uintptr_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(received[i], i);
  }
  EXPECT_TRUE(all_on_loop_thread);
}

TEST(MessageLoop, AMessageForADestroyedWindowIsDropped) {
  test::TestApplication t;
  TForm* form = nullptr;
  t.app.CreateForm(form);
  os::WindowHandle gone = 0;
  {
    ScriptedWindow window;
    window.script = [](const os::Message&) { FAIL() << "delivered to a destroyed window"; };
    // Only the handle's value outlives the block; the window is destroyed at its end, before the
    // post below.
    gone = window.Handle();
  }
  os::PostWindowMessage(gone, kTestMessage, 0, 0);
  ScriptedWindow closer;
  closer.script = [&](const os::Message&) { form->Close(); };
  // Queued behind the message for the destroyed window, so the loop can end only after getting
  // past that one.
  PostNotice(closer);
  EXPECT_TRUE(t.RunAtMost(5s));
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
  // Static because the local class and its captureless handler cannot use an ordinary local
  // variable. It would keep its contents if the test were repeated in one process, hence the clear
  // below.
  static std::vector<std::string> events;
  struct Described : TForm {
    // Members are constructed after the TForm base and in the order of declaration, so the form
    // can already act as their owner, and "first" is created before "second".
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
  // Declared outside the block because the forms' destructors still write to it while the
  // application is being destroyed.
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
    // CreateForm constructs the form itself, so the log can be set only afterwards; the destructor
    // relies on it.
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
