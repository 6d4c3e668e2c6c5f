#pragma once

#include <cstdint>
#include <string>

#include "message.h"

namespace platform {

// Extended window style: a tool window has no taskbar or task-switcher entry.
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr std::int64_t WS_EX_TOOLWINDOW = 0x80;

// A window is an in-process message target. It has a handle, an extended
// style, a size, a text and a visibility, and it receives the messages posted
// to its handle; nothing is ever drawn and the desktop never sees it.
// Windows belong to the main thread.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  // The window's handle, created on first use.
  WindowHandle Handle();
  bool HandleAllocated() const noexcept { return handle_ != 0; }

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  void SetWidth(int width) { width_ = width; }
  void SetHeight(int height) { height_ = height; }

  bool Visible() const noexcept { return visible_; }
  void Show() { visible_ = true; }
  void Hide() { visible_ = false; }

  std::int64_t ExStyle() const noexcept { return ex_style_; }
  void SetExStyle(std::int64_t style) { ex_style_ = style; }

  const std::string& Text() const noexcept { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  // Called by the message loop, on the main thread, for each message posted
  // to this window's handle.
  virtual void WndProc(const Message& message);

 private:
  WindowHandle handle_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = false;
  std::int64_t ex_style_ = 0;
  std::string text_;
};

// The window with this handle, or nullptr once it has been destroyed.
Window* FindWindow(WindowHandle handle);

// Replaces one of the window's values and returns the value it had; only
// GWL_EXSTYLE is known. Returns 0 and changes nothing for an unknown handle
// or index.
std::int64_t SetWindowLong(WindowHandle handle, int index, std::int64_t value);

}  // namespace platform
