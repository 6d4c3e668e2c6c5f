/*
 * Sends Close calls and the window system's close message through one decision: the main form ends
 * the message loop, any other form just hides.
 */
#include "form.h"

#include "application.h"

namespace classes {

void TForm::Close() {
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  } else {
    Hide();
  }
}

void TForm::WndProc(const os::Message& message) {
  if (message.id == os::kCloseMessage) {
    Close();
  }
}

void TForm::AfterConstruction() {
  for (TComponent* component : Components()) {
    component->Loaded();
  }
  if (OnCreate) {
    OnCreate(this);
  }
}

}  // namespace classes
