#include <windows.h>

#include <map>
#include <set>
#include <utility>

#include "window_system.h"
#include "windows_window_system.h"

namespace os {
namespace {

// MM_MCINOTIFY, without <mmsystem.h>: the media layer's notice.
constexpr UINT kMciNotify = 0x03B9;

struct WindowRecord {
  WindowTarget* target;
  WindowKind kind;
  HWND owner;
};

// Main thread only, as the windows are.
std::map<HWND, WindowRecord>& Windows() {
  static std::map<HWND, WindowRecord> windows;
  return windows;
}
std::set<std::pair<HWND, UINT_PTR>>& ArmedTimers() {
  static std::set<std::pair<HWND, UINT_PTR>> timers;
  return timers;
}

// The thread that runs the loop: the one that starts the process (static
// initialisation runs on it), so that the quit message posted from another
// thread still reaches the loop.
const DWORD main_thread = GetCurrentThreadId();

// The message taken last, so that it is dispatched as taken.
MSG last_taken{};

HWND ToHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(window);
}

LRESULT CALLBACK ChimeletWindowProc(HWND window, UINT id, WPARAM wparam, LPARAM lparam) {
  // The class library's objects hear the ticks of their timers, the media
  // layer's notices, the program's own messages and a close asked for by the
  // window system; the rest is the system's.
  const bool for_target = id == WM_TIMER || id == kMciNotify || id == WM_CLOSE ||
                          (id >= WM_USER && id < 0xC000);
  if (for_target) {
    const auto found = Windows().find(window);
    if (found != Windows().end()) {
      found->second.target->WindowMessage(
          Message{reinterpret_cast<WindowHandle>(window), id, wparam, lparam});
      return 0;
    }
  }
  return DefWindowProcA(window, id, wparam, lparam);
}

const char* ClassFor(WindowKind kind) {
  switch (kind) {
    case WindowKind::kApplication:
      return "TApplication";
    case WindowKind::kForm:
      return "TChimeletForm";
    case WindowKind::kMessageOnly:
      break;
  }
  return "TChimeletUtilWindow";
}

// Each class once, the first time a window of it is made.
bool RegisterClassFor(WindowKind kind) {
  static std::set<WindowKind> registered;
  if (registered.count(kind) != 0) {
    return true;
  }
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = ChimeletWindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  window_class.lpszClassName = ClassFor(kind);
  if (RegisterClassA(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  registered.insert(kind);
  return true;
}

bool IsApplicationWindow(HWND window) {
  const auto found = Windows().find(window);
  return found != Windows().end() && found->second.kind == WindowKind::kApplication;
}

bool OwnsAShownForm(HWND window) {
  for (const auto& [form, record] : Windows()) {
    if (record.kind == WindowKind::kForm && record.owner == window && IsWindowVisible(form)) {
      return true;
    }
  }
  return false;
}

// The application window is there to carry the program's taskbar button: it
// is shown (without activation; with no size it draws nothing) when a form it
// owns is, unless it is a tool window, which carries none. A tool window is
// kept hidden rather than shown: Wine's taskbar gives a button to every shown
// top-level window that has no owner, whatever its style.
void ShowApplicationWindow(HWND window) {
  if (IsWindowVisible(window) || IsIconic(window) ||
      (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) {
    return;
  }
  ShowWindow(window, SW_SHOWNA);
}

}  // namespace

WindowHandle CreateWindowFor(WindowKind kind, WindowTarget& target, const std::string& text,
                             WindowHandle owner) {
  if (!RegisterClassFor(kind)) {
    return 0;
  }
  DWORD style = WS_POPUP | WS_CLIPSIBLINGS;
  int x = 0;
  int y = 0;
  HWND parent = ToHwnd(owner);
  switch (kind) {
    case WindowKind::kApplication:
      // It carries the program's title and taskbar button; it has a caption
      // and a system menu so that it can be minimised, and no size, at the
      // centre of the screen.
      style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
      x = GetSystemMetrics(SM_CXSCREEN) / 2;
      y = GetSystemMetrics(SM_CYSCREEN) / 2;
      break;
    case WindowKind::kForm:
      // No border, no caption.
      style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      break;
    case WindowKind::kMessageOnly:
      style = 0;
      parent = HWND_MESSAGE;
      break;
  }
  const HWND window = CreateWindowExA(0, ClassFor(kind), text.c_str(), style, x, y, 0, 0, parent,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) {
    return 0;
  }
  Windows()[window] = WindowRecord{&target, kind, ToHwnd(owner)};
  return reinterpret_cast<WindowHandle>(window);
}

void DestroyWindowOf(WindowHandle handle) {
  const HWND window = ToHwnd(handle);
  // No message reaches the target from here on, not even those that
  // DestroyWindow sends.
  if (Windows().erase(window) == 0) {
    return;
  }
  std::erase_if(ArmedTimers(), [&](const auto& timer) { return timer.first == window; });
  DestroyWindow(window);
}

std::int32_t SetWindowExStyle(WindowHandle window, std::int32_t style) {
  const HWND hwnd = ToHwnd(window);
  if (!IsWindow(hwnd)) {
    return 0;
  }
  // A shown application window that becomes a tool window is hidden first:
  // the shell takes a change of the style into account only when the window
  // is shown again (Windows), or not at all (Wine's taskbar), and as a tool
  // window it is not shown again (ShowApplicationWindow).
  const bool application = IsApplicationWindow(hwnd);
  if (application && (style & WS_EX_TOOLWINDOW) != 0 && IsWindowVisible(hwnd) &&
      !IsIconic(hwnd)) {
    ShowWindow(hwnd, SW_HIDE);
  }
  const auto previous = static_cast<std::int32_t>(SetWindowLongA(hwnd, GWL_EXSTYLE, style));
  if (application && (style & WS_EX_TOOLWINDOW) == 0 && OwnsAShownForm(hwnd)) {
    ShowApplicationWindow(hwnd);
  }
  return previous;
}

std::int32_t WindowExStyle(WindowHandle window) {
  if (!IsWindow(ToHwnd(window))) {
    return 0;
  }
  return static_cast<std::int32_t>(GetWindowLongA(ToHwnd(window), GWL_EXSTYLE));
}

void SetWindowSize(WindowHandle window, WindowExtent size) {
  SetWindowPos(ToHwnd(window), nullptr, 0, 0, size.width, size.height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

WindowExtent WindowSize(WindowHandle window) {
  RECT rect{};
  if (!GetWindowRect(ToHwnd(window), &rect)) {
    return {};
  }
  return WindowExtent{rect.right - rect.left, rect.bottom - rect.top};
}

std::string WindowText(WindowHandle window) {
  const int length = GetWindowTextLengthA(ToHwnd(window));
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(ToHwnd(window), text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

void SetWindowTitle(WindowHandle window, const std::string& text) {
  SetWindowTextA(ToHwnd(window), text.c_str());
}

void ShowWindowAs(WindowHandle window, ShowState state) {
  const HWND hwnd = ToHwnd(window);
  ShowWindow(hwnd, static_cast<int>(state));
  const auto found = Windows().find(hwnd);
  if (state != ShowState::kHide && found != Windows().end() &&
      found->second.kind == WindowKind::kForm && found->second.owner != nullptr) {
    ShowApplicationWindow(found->second.owner);
  }
}

bool WindowShown(WindowHandle window) {
  return IsWindowVisible(ToHwnd(window)) != FALSE;
}

std::optional<ShowState> CallerShowRequest() {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) {
    return std::nullopt;
  }
  return static_cast<ShowState>(startup.wShowWindow);
}

void SetWindowTimer(WindowHandle window, std::uintptr_t id, std::uint32_t interval_ms) {
  if (SetTimer(ToHwnd(window), id, interval_ms, nullptr) != 0) {
    ArmedTimers().insert({ToHwnd(window), id});
  }
}

void KillWindowTimer(WindowHandle window, std::uintptr_t id) {
  KillTimer(ToHwnd(window), id);
  ArmedTimers().erase({ToHwnd(window), id});
}

void PostWindowMessage(WindowHandle window, std::uint32_t id, std::uintptr_t wparam,
                       std::intptr_t lparam) {
  PostMessageA(ToHwnd(window), id, wparam, lparam);
}

void PostQuit(int exit_code) {
  // Posted in its place in the queue, from whichever thread: the loop ends
  // when it takes it, and what was posted after it is never delivered.
  // (PostQuitMessage would let the loop deliver every message posted later
  // first, and only from the loop's own thread.)
  PostThreadMessageA(main_thread, WM_QUIT, static_cast<WPARAM>(exit_code), 0);
}

bool GetNextMessage(Message& message) {
  MSG taken{};
  const BOOL result = GetMessageA(&taken, nullptr, 0, 0);
  if (result == 0 || result == -1) {
    return false;
  }
  last_taken = taken;
  message = Message{reinterpret_cast<WindowHandle>(taken.hwnd), taken.message, taken.wParam,
                    taken.lParam};
  return true;
}

void DispatchToWindow(const Message& message) {
  MSG dispatched{};
  if (reinterpret_cast<WindowHandle>(last_taken.hwnd) == message.window &&
      last_taken.message == message.id && last_taken.wParam == message.wparam &&
      last_taken.lParam == message.lparam) {
    dispatched = last_taken;
  } else {
    dispatched.hwnd = ToHwnd(message.window);
    dispatched.message = message.id;
    dispatched.wParam = message.wparam;
    dispatched.lParam = message.lparam;
  }
  if (dispatched.hwnd == nullptr) {
    return;  // a message for the thread, not for a window
  }
  TranslateMessage(&dispatched);
  DispatchMessageA(&dispatched);
}

void DiscardQueuedMessages() {
  for (const auto& [window, id] : ArmedTimers()) {
    KillTimer(window, id);
  }
  ArmedTimers().clear();
  MSG waiting{};
  while (PeekMessageA(&waiting, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace os
