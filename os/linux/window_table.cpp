/*
 * Keeps windows as records in one map from handle to state, so that setting a size, style, title
 * or show state only changes a field that the matching getter reads back. Setters and getters
 * reach the record through Find; for an unknown handle the setters change nothing and the getters
 * give an empty, zero or false result. CreateWindowFor adds a record and DestroyWindowOf removes
 * it.
 */
#include "window_table.h"

#include <unordered_map>

namespace os {

namespace {

struct WindowState {
  WindowTarget* target = nullptr;
  WindowKind kind = WindowKind::kMessageOnly;
  std::string text;
  std::int32_t ex_style = 0;
  int width = 0;
  int height = 0;
  ShowState state = ShowState::kHide;
};

struct WindowTable {
  // Only counts up, so a destroyed window's handle is not given out again; the first window gets
  // 1, which leaves zero free to mean no window.
  WindowHandle last_handle = 0;
  std::unordered_map<WindowHandle, WindowState> windows;
};

WindowTable& Table() {
  static WindowTable table;
  return table;
}

// The pointer leads into the map: it survives the insertion of other windows, but not the erasure
// of its own.
WindowState* Find(WindowHandle window) {
  const auto found = Table().windows.find(window);
  return found == Table().windows.end() ? nullptr : &found->second;
}

}  // namespace

WindowHandle CreateWindowFor(WindowKind kind, WindowTarget& target, const std::string& text,
                             WindowHandle /*owner*/) {
  const WindowHandle handle = ++Table().last_handle;
  WindowState state;
  state.target = &target;
  state.kind = kind;
  state.text = text;
  Table().windows.emplace(handle, std::move(state));
  return handle;
}

void DestroyWindowOf(WindowHandle window) {
  // Timers are disarmed only when a record was really erased, so zero, an unknown handle or a
  // second call does nothing.
  if (Table().windows.erase(window) > 0) {
    KillTimersOf(window);
  }
}

WindowTarget* TargetOf(WindowHandle window) {
  const WindowState* state = Find(window);
  return state == nullptr ? nullptr : state->target;
}

std::string WindowText(WindowHandle window) {
  const WindowState* state = Find(window);
  return state == nullptr ? std::string() : state->text;
}

std::int32_t SetWindowExStyle(WindowHandle window, std::int32_t style) {
  WindowState* state = Find(window);
  if (state == nullptr) {
    return 0;
  }
  const std::int32_t previous = state->ex_style;
  state->ex_style = style;
  return previous;
}

std::int32_t WindowExStyle(WindowHandle window) {
  const WindowState* state = Find(window);
  return state == nullptr ? 0 : state->ex_style;
}

void SetWindowSize(WindowHandle window, WindowExtent size) {
  if (WindowState* state = Find(window)) {
    state->width = size.width;
    state->height = size.height;
  }
}

void SetWindowTitle(WindowHandle window, const std::string& text) {
  if (WindowState* state = Find(window)) {
    state->text = text;
  }
}

WindowExtent WindowSize(WindowHandle window) {
  const WindowState* state = Find(window);
  return state == nullptr ? WindowExtent{} : WindowExtent{state->width, state->height};
}

void ShowWindowAs(WindowHandle window, ShowState state) {
  if (WindowState* found = Find(window)) {
    found->state = state;
  }
}

bool WindowShown(WindowHandle window) {
  const WindowState* state = Find(window);
  // Minimised states count as shown too, since only kHide is ruled out.
  return state != nullptr && state->state != ShowState::kHide;
}

}  // namespace os

namespace os {

std::optional<ShowState> CallerShowRequest() {
  return std::nullopt;
}

}  // namespace os
