#include <windows.h>

#include <cstdio>
#include <vector>

#include "error_box.h"
#include "error_line.h"

namespace os {
namespace {

// The windows of the thread that take input, so that they can be disabled
// while the box is up and enabled again afterwards.
BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM windows) {
  if (IsWindowVisible(window) && IsWindowEnabled(window)) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  }
  return TRUE;
}

}  // namespace

void WriteErrorLine(const std::string& title, const std::string& text) {
  // A GUI program has no console: it writes only to a standard error handle
  // that its starter gave it (a redirect, a pipe).
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || GetFileType(error) == FILE_TYPE_UNKNOWN) {
    return;
  }
  const std::string line = title + ": " + OneLine(text) + "\n";
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void ShowErrorBox(WindowHandle owner, const std::string& title, const std::string& text) {
  WriteErrorLine(title, text);
  const auto owner_window = reinterpret_cast<HWND>(owner);
  // Every other window of the program takes no input while the box is up;
  // afterwards they do again, and the window that was active is again.
  const HWND active = GetActiveWindow();
  std::vector<HWND> disabled;
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindow,
                    reinterpret_cast<LPARAM>(&disabled));
  for (const HWND window : disabled) {
    if (window != owner_window) {
      EnableWindow(window, FALSE);
    }
  }
  MessageBoxA(owner_window, text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
  for (const HWND window : disabled) {
    if (window != owner_window) {
      EnableWindow(window, TRUE);
    }
  }
  if (active != nullptr && IsWindow(active)) {
    SetActiveWindow(active);
  }
}

}  // namespace os
