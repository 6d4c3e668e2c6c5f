// The Windows layer's own behaviour, over the real user32 and kernel32.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "application.h"
#include "error_box.h"
#include "form.h"
#include "sysutils.h"
#include "test_support.h"
#include "window_system.h"

using namespace classes;
using namespace std::chrono_literals;

TEST(WindowsFileExists, FindsOnlyAnEntryThatIsNotADirectoryAndNeverAPattern) {
  test::TempDir dir;
  std::ofstream(dir.Path("a.wav")) << "x";
  std::ofstream(dir.Path("my sound.wav")) << "x";
  ASSERT_TRUE(CreateDirectoryA(dir.Path("folder").c_str(), nullptr));
  const std::string native = dir.Path("a.wav");
  std::string backslashed = native;
  for (char& c : backslashed) {
    if (c == '/') {
      c = '\\';
    }
  }
  const struct {
    std::string name;
    bool exists;
  } cases[] = {
      {native, true},
      {backslashed, true},
      {dir.Path("my sound.wav"), true},
      {dir.Path("my"), false},
      {dir.Path("folder"), false},
      {dir.Path("folder\\"), false},
      {dir.Path("missing.wav"), false},
      {"", false},
      // Each would find a.wav as a pattern.
      {dir.Path("*.wav"), false},
      {dir.Path("a.*"), false},
      {dir.Path("?.wav"), false},
      {dir.Path("a?wav"), false},
      {dir.Path("*"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
  }
}

TEST(WindowsTitle, IsCutAfterABackslashOrTheDrivesColon) {
  EXPECT_EQ(TitleForExecutable("C:\\Program Files\\Chimelet\\AbcDef.exe"), "Abcdef");
  EXPECT_EQ(TitleForExecutable("C:CHIMELET.EXE"), "Chimelet");
  EXPECT_EQ(TitleForExecutable("\\\\server\\share\\Chime.Let.exe"), "Chime");
}

TEST(WindowsWindows, TheApplicationWindowIsAZeroSizedPopUpAtTheScreensCentre) {
  test::TestApplication t;
  const auto window = reinterpret_cast<HWND>(t.app.Handle());
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  EXPECT_EQ(rect.left, GetSystemMetrics(SM_CXSCREEN) / 2);
  EXPECT_EQ(rect.top, GetSystemMetrics(SM_CYSCREEN) / 2);
  EXPECT_NE(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_POPUP, 0u);
  char text[64] = {};
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ(text, "chimelet");

  TForm* form = nullptr;
  t.app.CreateForm(form);
  EXPECT_EQ(GetWindow(reinterpret_cast<HWND>(form->Handle()), GW_OWNER), window)
      << "the application window owns the form";
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(reinterpret_cast<HWND>(form->Handle()), GWL_STYLE)) &
                (WS_CAPTION | WS_THICKFRAME | WS_BORDER),
            0u)
      << "the form has no border";
}

// The application window is shown only while it would carry the program's
// taskbar button: with its form, and never as a tool window (Wine's taskbar
// gives a button to any shown window that has no owner, whatever its style).
TEST(WindowsWindows, TheApplicationWindowIsShownWithItsFormOnlyWhenItIsNoToolWindow) {
  test::TestApplication t;
  const auto app_window = reinterpret_cast<HWND>(t.app.Handle());
  TForm* form = nullptr;
  t.app.CreateForm(form);
  ASSERT_FALSE(IsWindowVisible(app_window));

  // As the program starts: the style first, then the form is shown.
  os::SetWindowExStyle(t.app.Handle(), os::kToolWindowExStyle);
  form->Show();
  EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(form->Handle())));
  EXPECT_FALSE(IsWindowVisible(app_window)) << "a tool window, shown";

  // The style taken away while the form is shown: it carries the button.
  os::SetWindowExStyle(t.app.Handle(), 0);
  EXPECT_TRUE(IsWindowVisible(app_window));
  EXPECT_EQ(GetWindowLongA(app_window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

  // And given back: hidden, with the style (the system keeps the edge it
  // adds to a window with a caption).
  EXPECT_EQ(os::SetWindowExStyle(t.app.Handle(), os::kToolWindowExStyle) & WS_EX_TOOLWINDOW, 0);
  EXPECT_FALSE(IsWindowVisible(app_window));
  EXPECT_NE(os::WindowExStyle(t.app.Handle()) & WS_EX_TOOLWINDOW, 0);
  EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(form->Handle()))) << "the form stays";
}

// The box is owned by the application window, and every other window of the
// program takes no input while it is up; afterwards they do again.
TEST(WindowsErrorBox, IsOwnedByTheApplicationWindowAndDisablesTheOthers) {
  test::TestApplication t;
  TForm* form = nullptr;
  t.app.CreateForm(form);
  form->Show();
  const auto app_window = reinterpret_cast<HWND>(t.app.Handle());
  const auto form_window = reinterpret_cast<HWND>(form->Handle());
  ASSERT_TRUE(IsWindowEnabled(form_window));

  std::atomic<bool> found{false};
  std::atomic<bool> owner_right{false};
  std::atomic<bool> form_disabled{false};
  std::thread closer([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const HWND box = FindWindowA("#32770", "Test title")) {
        found = true;
        owner_right = GetWindow(box, GW_OWNER) == app_window;
        form_disabled = !IsWindowEnabled(form_window);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  os::ShowErrorBox(t.app.Handle(), "Test title", "The text.");
  closer.join();
  ASSERT_TRUE(found) << "no box appeared";
  EXPECT_TRUE(owner_right);
  EXPECT_TRUE(form_disabled);
  EXPECT_TRUE(IsWindowEnabled(form_window)) << "enabled again once the box is closed";
}
