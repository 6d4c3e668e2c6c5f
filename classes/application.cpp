#include "application.h"

#include <cctype>

#include "error_box.h"

namespace platform {

TApplication* Application = nullptr;

TApplication::TApplication(const std::string& executable_path)
    : TComponent(nullptr), ErrorBox(ShowErrorBox), title_(TitleForExecutable(executable_path)) {
  window_.SetText(title_);
  Application = this;
}

TApplication::~TApplication() {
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
  if (main_form_ == nullptr) {
    main_form_ = form.get();
  }
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (main_form_ != nullptr) {
    main_form_->Show();
  }
  while (!terminated_) {
    const Message message = loop_.Next();
    if (message.id == MessageId::Quit && message.target == 0) {
      terminated_ = true;
    } else {
      Dispatch(message);
    }
  }
}

void TApplication::Dispatch(const Message& message) {
  Window* window = FindWindow(message.target);
  if (window == nullptr) {
    return;
  }
  try {
    window->WndProc(message);
  } catch (const Exception& error) {
    HandleException(error);
  } catch (const std::exception& error) {
    HandleException(Exception(error.what()));
  }
}

void TApplication::Terminate() {
  loop_.Post(Message{0, MessageId::Quit, 0, 0});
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
  WriteErrorLine(title_, text);
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + '.';
  }
  return message;
}

std::string TitleForExecutable(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const auto dot = title.find('.'); dot != std::string::npos) {
    title.resize(dot);
  }
  for (std::size_t i = 1; i < title.size(); ++i) {
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  }
  return title;
}

}  // namespace platform
