#pragma once

// The window system as the class library uses it: windows as message
// targets, their extended style, size and visibility, window timers, posting
// a message to a window, and the message loop. Each operating system has its
// own implementation (os/linux, os/windows); the names differ from the
// desktop API's own where that API defines them as macros, so that this
// header can be included after <windows.h>.
//
// Everything here belongs to the main thread, the one that runs the message
// loop, except PostWindowMessage and PostQuit, which any thread may call.

#include <cstdint>
#include <optional>
#include <string>

namespace os {

// Identifies a window. Zero is no window. A handle is never given to another
// window while the process runs, so a message posted to a window that has
// since been destroyed is dropped rather than delivered to another.
using WindowHandle = std::uintptr_t;

// Message numbers, with the values the desktop API gives them.
inline constexpr std::uint32_t kTimerMessage = 0x0113;  // wparam: the timer's id
// The window system asks a window to close (its close box, Alt+F4); Linux
// never sends it.
inline constexpr std::uint32_t kCloseMessage = 0x0010;

// A message taken from the queue for one window.
struct Message {
  WindowHandle window = 0;
  std::uint32_t id = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
};

// What receives the messages of a window. The message loop calls it on the
// main thread, one message at a time. It must not throw: an exception that
// leaves a handler is caught by the class library before the call returns,
// so that it never unwinds through the window system's dispatch.
class WindowTarget {
 public:
  virtual void WindowMessage(const Message& message) noexcept = 0;

 protected:
  WindowTarget() = default;
  ~WindowTarget() = default;
};

// The kinds of window the program makes.
enum class WindowKind {
  kApplication,  // a pop-up of zero size at the centre of the screen, owning every form
  kForm,         // a top-level window with no border, owned by the application window
  kMessageOnly,  // never shown: for a component's timers and notices
};

// Creates a hidden window of `kind` whose messages go to `target`, with
// `text` as its title. `owner` is the owning window (zero for none). The
// target must outlive the window. Returns zero when no window could be made.
WindowHandle CreateWindowFor(WindowKind kind, WindowTarget& target, const std::string& text,
                             WindowHandle owner);
// Destroys the window: no message reaches its target afterwards, its timers
// included. Nothing for zero or an unknown handle.
void DestroyWindowOf(WindowHandle window);

// The extended style bit of a tool window, which has no taskbar or
// task-switcher entry.
inline constexpr std::int32_t kToolWindowExStyle = 0x80;
// Replaces every extended-style bit of the window with `style`, reading and
// combining nothing, and returns the style it had (0 for an unknown handle).
std::int32_t SetWindowExStyle(WindowHandle window, std::int32_t style);
std::int32_t WindowExStyle(WindowHandle window);

// A window's size in pixels.
struct WindowExtent {
  int width = 0;
  int height = 0;
};
// Sets the window's size; its position stays.
void SetWindowSize(WindowHandle window, WindowExtent size);
WindowExtent WindowSize(WindowHandle window);

// The window's title; empty for an unknown handle.
std::string WindowText(WindowHandle window);
void SetWindowTitle(WindowHandle window, const std::string& text);

// How a window is to be shown, with the desktop API's values.
enum class ShowState : int {
  kHide = 0,
  kNormal = 1,
  kMaximized = 3,
  kShow = 5,
  kMinimized = 6,
  kMinimizedNoActivate = 7,
};
void ShowWindowAs(WindowHandle window, ShowState state);
// Whether the window is shown (in any of the shown states).
bool WindowShown(WindowHandle window);

// How the caller asked the program's first window to be shown, from the
// process's start-up information (Windows: GetStartupInfoA's wShowWindow
// with STARTF_USESHOWWINDOW); nothing when it asked for nothing or where the
// system has no such request (Linux).
std::optional<ShowState> CallerShowRequest();

// Arms timer `id` of the window: a kTimerMessage is due `interval_ms` after
// this call, then every `interval_ms`; a timer already armed with that id
// starts counting again. A due timer becomes a message only when the loop
// asks for the next message and nothing posted is waiting; a late loop gets
// one tick, not a burst.
void SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t interval_ms);
// Disarms the timer; a tick not yet taken from the queue is not delivered.
void KillWindowTimer(WindowHandle window, std::uintptr_t id);

// Any thread. Appends a message for the window to the main thread's queue;
// messages posted from one thread arrive in the order posted. Never blocks.
void PostWindowMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wparam,
                       std::intptr_t lparam);

// Any thread. Posts the quit message with `exit_code`: the loop's
// GetNextMessage returns false when it takes it.
void PostQuit(int exit_code);

// Waits for the next message of the main thread's queue and stores it.
// Returns false, with nothing stored, when the message taken is the quit
// message.
bool GetNextMessage(Message& message);
// Hands the message to the target of its window; a message for a window that
// no longer exists is dropped.
void DispatchToWindow(const Message& message);

}  // namespace os
