#pragma once

#include <string>

#include "window_system.h"

namespace classes {

// What the class library's objects that have a window share: the application
// window, the forms, and the components that receive messages (the timer, the
// media player). The window of the window system is made on the first call
// of Handle(), with the size, visibility and text set so far, and destroyed
// with the object. Nothing is ever drawn in it. Main thread only.
class WindowObject : private os::WindowTarget {
 public:
  WindowObject(os::WindowKind kind, std::string text);
  WindowObject(const WindowObject&) = delete;
  WindowObject& operator=(const WindowObject&) = delete;
  virtual ~WindowObject();

  // The window's handle, made on first use.
  os::WindowHandle Handle();
  bool HandleAllocated() const noexcept { return handle_ != 0; }

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  void SetWidth(int width);
  void SetHeight(int height);

  bool Visible() const noexcept { return visible_; }
  // Shows the window, in `state` (one of the shown states).
  void Show(os::ShowState state = os::ShowState::kShow);
  void Hide();

  const std::string& Text() const noexcept { return text_; }
  void SetText(std::string text);

 protected:
  // Called for each message that the message loop delivers to the window,
  // on the main thread. An exception that leaves it is handed to the
  // application's exception handling before the message loop sees it.
  virtual void WndProc(const os::Message& message);

 private:
  void WindowMessage(const os::Message& message) noexcept override;

  os::WindowKind kind_;
  std::string text_;
  os::WindowHandle handle_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = false;
  os::ShowState show_state_ = os::ShowState::kShow;
};

}  // namespace classes
