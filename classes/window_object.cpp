#include "window.h"

#include <unordered_map>

namespace platform {
namespace {

struct WindowTable {
  WindowHandle last_handle = 0;
  std::unordered_map<WindowHandle, Window*> windows;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

}  // namespace

Window::~Window() {
  if (handle_ != 0) {
    Table().windows.erase(handle_);
  }
}

WindowHandle Window::Handle() {
  if (handle_ == 0) {
    handle_ = ++Table().last_handle;
    Table().windows.emplace(handle_, this);
  }
  return handle_;
}

void Window::WndProc(const Message&) {}

Window* FindWindow(WindowHandle handle) {
  const auto found = Table().windows.find(handle);
  return found == Table().windows.end() ? nullptr : found->second;
}

std::int64_t SetWindowLong(WindowHandle handle, int index, std::int64_t value) {
  Window* window = FindWindow(handle);
  if (window == nullptr || index != GWL_EXSTYLE) {
    return 0;
  }
  const std::int64_t previous = window->ExStyle();
  window->SetExStyle(value);
  return previous;
}

}  // namespace platform
