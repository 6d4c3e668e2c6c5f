#pragma once

#include "object.h"
#include "window_object.h"

namespace classes {

// A form: a top-level window without a border, owned by the application
// window, that owns components. A derived class loads its description in its
// constructor (creating and setting up its components); the application then
// calls AfterConstruction, which runs OnCreate.
class TForm : public TComponent, public WindowObject {
 public:
  explicit TForm(TComponent* owner) : TComponent(owner), WindowObject(os::WindowKind::kForm, {}) {}

  // Closes the form. For the application's main form this terminates the
  // application: the quit message is posted, and the loop ends once the
  // current handler has returned. Any other form is hidden.
  void Close();

  // Tells the components that the description has loaded, then runs the
  // creation handler; called once, after the description has loaded.
  void AfterConstruction();

  TNotifyEvent OnCreate;

 protected:
  // A close asked for by the window system closes the form as Close does.
  void WndProc(const os::Message& message) override;
};

}  // namespace classes
