/*
 * Runs the program's main form in-process against a fake media layer and checks what can be
 * observed from outside: the files opened, the exit status, the message boxes and the text on
 * standard error. Most tests build a Program, which does the start-up and creates the form, then
 * set the layer's length, refusal or on_play hook, and only then call Run. That order works
 * because the file is opened at the first timer tick, inside the loop. The on_play hook takes the
 * place of playback: it sets the device's position and sends the notice at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "MyChimeletMain.h"
#include "process.h"
#include "window_system.h"
#include "test_support.h"

using namespace classes;
using namespace media;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The program, in-process, over a fake media layer: start-up as the entry
// does it, then the loop.
struct Program {
  test::TestApplication t;
  test::FakeMediaLayer layer;
  // Declared after the layer it refers to, so it is constructed later and destroyed earlier; the
  // application, declared first, goes last.
  test::UseMediaLayer use{layer};
  double run_ms = 0;

  explicit Program(std::vector<const char*> argv) {
    os::StartProcess(static_cast<int>(argv.size()), argv.data());
    t.app.OnException = EndAfterError;
    t.app.Initialize();
    t.app.CreateForm(FormMyChimeletMain);
  }

  // Returns false when the limit ran out before the loop ended; run_ms is set in both cases.
  bool Run(std::chrono::milliseconds limit = 5s) {
    const auto start = Clock::now();
    const bool ended = t.RunAtMost(limit);
    run_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return ended;
  }
};

}  // namespace

TEST(MainForm, CreationKeepsTheProgramOffTheDesktop) {
  test::TestApplication t;
  test::FakeMediaLayer layer;
  test::UseMediaLayer use(layer);
  // Whatever extended style the application window had is replaced, not combined.
  os::SetWindowExStyle(t.app.Handle(), 0x40000);
  t.app.CreateForm(FormMyChimeletMain);

  EXPECT_EQ(os::WindowExStyle(t.app.Handle()), os::kToolWindowExStyle);
  // The size is checked on the form's properties and again on the window itself, since one could
  // be right without the other.
  EXPECT_EQ(FormMyChimeletMain->Width(), 0);
  EXPECT_EQ(FormMyChimeletMain->Height(), 0);
  EXPECT_FALSE(FormMyChimeletMain->Visible());
  EXPECT_FALSE(os::WindowShown(FormMyChimeletMain->Handle()));
  EXPECT_EQ(os::WindowSize(FormMyChimeletMain->Handle()).width, 0);
  EXPECT_EQ(os::WindowSize(FormMyChimeletMain->Handle()).height, 0);
  EXPECT_EQ(os::WindowText(t.app.Handle()), "chimelet");
  EXPECT_TRUE(FormMyChimeletMain->HandleAllocated());
  EXPECT_EQ(t.app.MainForm(), FormMyChimeletMain);
  // The timer is armed, but this test never runs the loop, so no tick can come.
  EXPECT_TRUE(FormMyChimeletMain->Timer1.Enabled());
  EXPECT_EQ(FormMyChimeletMain->Timer1.Interval(), 200ms);
  EXPECT_TRUE(layer.opened.empty()) << "nothing is opened before the first tick";
  EXPECT_EQ(layer.prepared, std::vector<std::string>{"chimelet"})
      << "the media layer prepares while the start-up timer counts";
}

TEST(MainForm, WithoutAUsableFileEndsAtTheFirstTickAndOpensNothing) {
  test::TempDir dir;
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0755), 0);
  const std::string missing = dir.Path("missing.wav");
  const std::string folder = dir.Path("folder");
  // The table keeps bare pointers into missing and folder, which are declared before it and so
  // outlive it.
  const struct {
    const char* name;
    std::vector<const char*> argv;
  } cases[] = {
      {"no argument", {"/usr/bin/chimelet"}},
      {"empty argument", {"/usr/bin/chimelet", ""}},
      {"missing file", {"/usr/bin/chimelet", missing.c_str()}},
      {"directory", {"/usr/bin/chimelet", folder.c_str()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so the opened files, the boxes and the exit code of one case
    // cannot reach the next.
    Program program(c.argv);
    ASSERT_TRUE(program.Run());
    // The start-up timer counts 200 ms. The lower bound, with some slack, shows that the end came
    // from the tick and not at once; the upper one shows that nothing more was waited for.
    EXPECT_GE(program.run_ms, 150);
    EXPECT_LT(program.run_ms, 1000);
    EXPECT_TRUE(program.layer.opened.empty());
    EXPECT_EQ(program.t.app.ExitCode(), 0);
    EXPECT_TRUE(program.t.boxes.empty());
  }
}

TEST(MainForm, PlaysTheFileAndEndsWhenTheNoticeFindsThePositionAtTheEnd) {
  test::TempDir dir;
  const std::string file = dir.Path("chime.wav");
  // The fake layer does not decode the content, but the file has to exist, as a missing one ends
  // the program before anything is opened.
  std::ofstream(file) << "x";
  // The empty argument is skipped and the second path is ignored: of the three arguments only
  // chime.wav is opened.
  Program program({"/usr/bin/chimelet", "", file.c_str(), "ignored.wav"});
  program.layer.length = 1200;
  program.layer.log->on_play = [](test::FakeDevice& device) {
    device.position = device.length;
    device.log->Notify(MediaNotifyResult::Successful);
  };
  ASSERT_TRUE(program.Run());
  ASSERT_EQ(program.layer.opened.size(), 1u);
  EXPECT_EQ(program.layer.opened[0].file_name, file);
  EXPECT_EQ(FormMyChimeletMain->MediaPlayer1.FileName, file);
  EXPECT_EQ(program.layer.log->plays, 1);
  EXPECT_FALSE(FormMyChimeletMain->Timer1.Enabled());
  EXPECT_EQ(program.t.app.ExitCode(), 0);
}

TEST(MainForm, ANoticeShortOfTheEndSaysSoAndEndsWithStatusOne) {
  test::TempDir dir;
  const std::string file = dir.Path("chime.wav");
  std::ofstream(file) << "x";
  Program program({"/usr/bin/chimelet", file.c_str()});
  program.layer.length = 1200;
  program.layer.log->on_play = [](test::FakeDevice& device) {
    // 400 is short of the length of 1200, so the failure counts as an interruption, and both
    // numbers appear in the line on standard error.
    device.position = 400;
    device.log->Notify(MediaNotifyResult::Failure);
  };
  testing::internal::CaptureStderr();
  const bool ended = program.Run();
  // The capture ends before the first assertion, so that a failing one cannot return with standard
  // error still captured.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_EQ(program.t.app.ExitCode(), 1);
  EXPECT_EQ(err, "chimelet: The playback of \"" + file + "\" was interrupted at 400 of 1200 ms\n");
  EXPECT_TRUE(program.t.boxes.empty());
}

// What the notice says decides the end as much as where the position stands:
// the media control layer on Windows reports a successful end of an MP3 with
// the position at 0 and of an AVI a frame short of its length.
TEST(MainForm, TheNoticeOfSuccessEndsWithZeroWhereverThePositionStands) {
  // In these rows success gives status 0 at any position. Without success the position decides: at
  // 1200 of 1200 the sound counts as played through, at 0 it could not be played, and at 600 it
  // was interrupted.
  const struct {
    const char* name;
    MediaNotifyResult result;
    std::int32_t position;
    int status;
    std::string line;  // after the file's name; empty for none
  } cases[] = {
      {"success at the end", MediaNotifyResult::Successful, 1200, 0, ""},
      {"success rewound to 0", MediaNotifyResult::Successful, 0, 0, ""},
      {"success a frame short", MediaNotifyResult::Successful, 1199, 0, ""},
      {"failure at the end", MediaNotifyResult::Failure, 1200, 0, ""},
      {"failure before anything played", MediaNotifyResult::Failure, 0, 1,
       "\" could not be played: the playback failed at 0 of 1200 ms\n"},
      {"aborted short", MediaNotifyResult::Aborted, 600, 1, "\" was interrupted at 600 of 1200 ms\n"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string file = dir.Path("chime.wav");
    std::ofstream(file) << "x";
    Program program({"/usr/bin/chimelet", file.c_str()});
    program.layer.length = 1200;
    // The hook holds c by reference, which is enough because it runs within this iteration's Run.
    program.layer.log->on_play = [&c](test::FakeDevice& device) {
      device.position = c.position;
      device.log->Notify(c.result);
    };
    testing::internal::CaptureStderr();
    const bool ended = program.Run();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << c.name;
    EXPECT_EQ(program.t.app.ExitCode(), c.status) << c.name;
    if (c.line.empty()) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      // The line has two openings, chosen by whether anything was played; the table holds only the
      // part after the file's name.
      const std::string prefix = c.position == 0 ? "The sound of \"" : "The playback of \"";
      EXPECT_EQ(err, "chimelet: " + prefix + file + c.line) << c.name;
    }
  }
}

TEST(MainForm, ARefusedFileShowsTheBoxThenEndsWithStatusOne) {
  test::TempDir dir;
  const std::string file = dir.Path("notes.txt");
  std::ofstream(file) << "not a sound";
  Program program({"/usr/bin/chimelet", file.c_str()});
  program.layer.refusal = kMediaCannotDecode;
  program.layer.refusal_text = "Cannot play \"notes.txt\": Format not recognised";
  ASSERT_TRUE(program.Run());
  ASSERT_EQ(program.t.boxes.size(), 1u);
  EXPECT_EQ(program.t.boxes[0].first, "chimelet");
  // The refusal text ends in a letter, so the box adds a full stop; the title is the executable's
  // name without its directory.
  EXPECT_EQ(program.t.boxes[0].second, "Cannot play \"notes.txt\": Format not recognised.");
  EXPECT_EQ(program.layer.log->plays, 0);
  EXPECT_EQ(program.t.app.ExitCode(), 1);
}

// Without the program's own answer to errors, the platform shows the box and
// the loop goes on; the start handler has disarmed the timer first, so the
// file is opened once only.
TEST(MainForm, AfterARefusalTheTimerNeverFiresAgain) {
  test::TempDir dir;
  const std::string file = dir.Path("notes.txt");
  std::ofstream(file) << "not a sound";
  Program program({"/usr/bin/chimelet", file.c_str()});
  program.t.app.OnException = nullptr;
  program.layer.refusal = kMediaCannotDecode;
  // 900 ms covers four intervals of 200 ms, so a timer still armed would have opened the file
  // again and raised the count below.
  EXPECT_FALSE(program.Run(900ms)) << "the loop should still be running";
  EXPECT_EQ(program.layer.opened.size(), 1u);
  ASSERT_EQ(program.t.boxes.size(), 1u);
  // This test sets only the refusal code and no text for it, so the box shows the general wording.
  EXPECT_EQ(program.t.boxes[0].second, "Unknown error code.");
}
