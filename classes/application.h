#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exception.h"
#include "object.h"
#include "window_object.h"

namespace classes {

class TForm;

// Shows an error box: `text` under `title`, with the stop icon and one OK
// button, owned by the application window. Returns when the box has been
// closed.
using ErrorBoxPresenter = std::function<void(const std::string& title, const std::string& text)>;

// The application object: one per process, reached through `Application`.
// It owns the application window (which carries the program's title and its
// taskbar presence) and the forms; the first form created is the main form,
// and closing the main form ends the application. Main thread only.
class TApplication : public TComponent {
 public:
  // `executable_path` is the path of the program's executable; the title is
  // derived from it. Makes this object the process's `Application`.
  explicit TApplication(const std::string& executable_path);
  // Destroys the forms, the newest first, and then the application window.
  ~TApplication() override;

  const std::string& Title() const noexcept { return title_; }
  // The application window's handle.
  os::WindowHandle Handle() { return window_.Handle(); }
  TForm* MainForm() const noexcept { return main_form_; }
  bool Terminated() const noexcept { return terminated_; }

  // The status the process exits with; 0 unless the program sets another.
  int ExitCode() const noexcept { return exit_code_; }
  void SetExitCode(int code) { exit_code_ = code; }

  // Runs the start-up hook, if one is set.
  void Initialize();

  // Constructs a form of class F (which loads its description), stores it in
  // `reference`, runs its creation handler, creates its window and, for the
  // first form, makes it the main form.
  template <class F>
  void CreateForm(F*& reference);

  // Shows the main form (maximised when the caller asked for that; when it
  // asked for a minimised start without activation, the application window
  // is minimised instead) and dispatches one message at a time until the
  // quit message has been taken. An exception that leaves a handler is given to
  // HandleException and the loop goes on.
  void Run();

  // Posts the quit message; the loop ends once the current handler returns.
  void Terminate();

  // What happens to an exception that left a handler: OnException when set,
  // otherwise ShowException.
  void HandleException(const Exception& error);

  // Shows the error box for `error`: its message, with a "." appended when it
  // ends in a character that sorts after ".", under the application's title.
  void ShowException(const Exception& error);

  // Writes "<title>: <text>" as one line to the standard error stream.
  void ReportError(const std::string& text) const;

  // Called instead of ShowException when set.
  std::function<void(const Exception& error)> OnException;
  // Called by Initialize when set.
  std::function<void()> InitProc;
  // How the error box is shown; by default the window system's (which also
  // writes the error line).
  ErrorBoxPresenter ErrorBox;

 private:
  void AdoptForm(std::unique_ptr<TForm> form);

  std::string title_;
  WindowObject window_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  int exit_code_ = 0;
};

// The process's application object, or nullptr when there is none.
extern TApplication* Application;

// Hands an exception that left a handler to the application's exception
// handling; with no application object, it is dropped. Never throws.
void HandleHandlerException(const Exception& error) noexcept;

// The text an error box shows for `message`: the message, with a "." appended
// when it is not empty and its last character sorts after "." by code.
std::string ErrorBoxText(const std::string& message);

// The application's title for an executable at `path`: the file name without
// its directory (after the last of os::PathSeparators()), cut at the first ".", every character after the first in
// lower case ("/opt/AbcDef.exe" gives "Abcdef").
std::string TitleForExecutable(const std::string& path);

}  // namespace classes

#include "form.h"

namespace classes {

template <class F>
void TApplication::CreateForm(F*& reference) {
  auto form = std::make_unique<F>(this);
  reference = form.get();
  form->AfterConstruction();
  form->Handle();
  AdoptForm(std::move(form));
}

}  // namespace classes
