/*
 * Keeps a window's size, text and visibility in fields that are valid with or without a real
 * window. Each setter stores its value first and passes it on only when handle_ is nonzero;
 * Handle() replays the stored values when it creates the window, so calls made before and after
 * that moment have the same effect. Messages come back through WindowMessage, which calls the
 * overridable WndProc and keeps its exceptions from reaching the message loop.
 */
#include "window_object.h"

#include <exception>

#include "application.h"

namespace classes {

WindowObject::WindowObject(os::WindowKind kind, std::string text)
    : kind_(kind), text_(std::move(text)) {}

WindowObject::~WindowObject() {
  os::DestroyWindowOf(handle_);
}

os::WindowHandle WindowObject::Handle() {
  if (handle_ == 0) {
    // Only a form gets an owner, the application's window; while Application is null the owner is
    // 0.
    const os::WindowHandle owner =
        kind_ == os::WindowKind::kForm && Application != nullptr ? Application->Handle() : 0;
    handle_ = os::CreateWindowFor(kind_, *this, text_, owner);
    os::SetWindowSize(handle_, {width_, height_});
    if (visible_) {
      os::ShowWindowAs(handle_, show_state_);
    }
  }
  return handle_;
}

void WindowObject::SetWidth(int width) {
  width_ = width;
  if (handle_ != 0) {
    os::SetWindowSize(handle_, {width_, height_});
  }
}

void WindowObject::SetHeight(int height) {
  height_ = height;
  if (handle_ != 0) {
    os::SetWindowSize(handle_, {width_, height_});
  }
}

void WindowObject::Show(os::ShowState state) {
  visible_ = true;
  show_state_ = state;
  if (handle_ != 0) {
    os::ShowWindowAs(handle_, state);
  }
}

void WindowObject::Hide() {
  visible_ = false;
  if (handle_ != 0) {
    os::ShowWindowAs(handle_, os::ShowState::kHide);
  }
}

void WindowObject::SetText(std::string text) {
  text_ = std::move(text);
  if (handle_ != 0) {
    os::SetWindowTitle(handle_, text_);
  }
}

void WindowObject::WndProc(const os::Message&) {}

void WindowObject::WindowMessage(const os::Message& message) noexcept {
  try {
    WndProc(message);
  } catch (const Exception& error) {
    HandleHandlerException(error);
  } catch (const std::exception& error) {
    HandleHandlerException(Exception(error.what()));
  }
}

}  // namespace classes
