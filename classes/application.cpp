/*
 * Publishes one object as the global Application, adopts the forms that CreateForm builds, and
 * pumps messages for them until the queue yields no more. Ending goes through that queue too:
 * Terminate only posts the quit message, and Run marks itself finished when it takes it.
 * Exceptions handed to HandleHandlerException reach OnException or, without one, the error box.
 */
#include "application.h"

#include <cctype>

#include "error_box.h"
#include "process.h"

namespace classes {

TApplication* Application = nullptr;

TApplication::TApplication(const std::string& executable_path)
    : TComponent(nullptr),
      title_(TitleForExecutable(executable_path)),
      window_(os::WindowKind::kApplication, title_) {
  ErrorBox = [this](const std::string& title, const std::string& text) {
    os::ShowErrorBox(Handle(), title, text);
  };
  Application = this;
}

TApplication::~TApplication() {
  // A vector promises no order for destroying its elements, so the forms are popped from the back.
  // Application and the window are still there while they go.
  while (!forms_.empty()) {
    forms_.pop_back();
  }
  if (Application == this) {
    Application = nullptr;
  }
}

void TApplication::Initialize() {
  if (InitProc) {
    InitProc();
  }
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  // CreateForm adopts a form only after its OnCreate has run, so a Close inside the first form's
  // OnCreate finds no main form and merely hides it.
  if (main_form_ == nullptr) {
    main_form_ = form.get();
  }
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (main_form_ != nullptr) {
    // The caller's show request changes the showing of the main form in
    // two cases; any other request leaves it as it is.
    const std::optional<os::ShowState> request = os::CallerShowRequest();
    if (request == os::ShowState::kMinimizedNoActivate) {
      os::ShowWindowAs(Handle(), os::ShowState::kMinimizedNoActivate);
    } else if (request == os::ShowState::kMaximized) {
      main_form_->Show(os::ShowState::kMaximized);
    } else {
      main_form_->Show();
    }
  }
  os::Message message;
  while (!terminated_) {
    if (os::GetNextMessage(message)) {
      os::DispatchToWindow(message);
    } else {
      terminated_ = true;
    }
  }
}

void TApplication::Terminate() {
  os::PostQuit(0);
}

void TApplication::HandleException(const Exception& error) {
  if (OnException) {
    OnException(error);
  } else {
    ShowException(error);
  }
}

void TApplication::ShowException(const Exception& error) {
  const std::string text = ErrorBoxText(error.Message());
  if (ErrorBox) {
    ErrorBox(title_, text);
  }
}

void TApplication::ReportError(const std::string& text) const {
  os::WriteErrorLine(title_, text);
}

void HandleHandlerException(const Exception& error) noexcept {
  if (Application == nullptr) {
    return;
  }
  // An exception leaving this noexcept function would end the process, and both OnException and
  // ErrorBox are free to throw.
  try {
    Application->HandleException(error);
  } catch (...) {
    // The error box itself failed (out of memory, say): the loop goes on,
    // as it would have after the box.
  }
}

std::string ErrorBoxText(const std::string& message) {
  // "Disk full" gains a stop, while "Disk full!" stays as it is, since "!" (33) sorts before "."
  // (46). The cast makes bytes from 128 up count as greater where char is signed.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + '.';
  }
  return message;
}

std::string TitleForExecutable(const std::string& path) {
  const auto slash = path.find_last_of(os::PathSeparators());
  std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
  // The first dot cuts, not the last: "my.tool.exe" gives "my", and a name that starts with a dot
  // gives an empty title.
  if (const auto dot = title.find('.'); dot != std::string::npos) {
    title.resize(dot);
  }
  for (std::size_t i = 1; i < title.size(); ++i) {
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  }
  return title;
}

}  // namespace classes
