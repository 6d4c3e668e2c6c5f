#include "MyChimeletMain.h"

#include <chrono>

#include "sysutils.h"
#include "window_system.h"

using namespace classes;

TFormMyChimeletMain* FormMyChimeletMain = nullptr;

TFormMyChimeletMain::TFormMyChimeletMain(TComponent* owner)
    : TForm(owner), MediaPlayer1(this), Timer1(this) {
  SetName("FormMyChimeletMain");
  SetText("FormMyChimeletMain");
  SetWidth(128);
  SetHeight(28);
  OnCreate = [this](TObject* sender) { FormCreate(sender); };

  MediaPlayer1.SetName("MediaPlayer1");
  MediaPlayer1.OnNotify = [this](TObject* sender) { MediaPlayer1Notify(sender); };

  Timer1.SetName("Timer1");
  Timer1.SetInterval(std::chrono::milliseconds(200));
  Timer1.SetOnTimer([this](TObject* sender) { Timer1Timer(sender); });
}

TFormMyChimeletMain::~TFormMyChimeletMain() {
  if (FormMyChimeletMain == this) {
    FormMyChimeletMain = nullptr;
  }
}

void TFormMyChimeletMain::FormCreate(TObject*) {
  // The application window carries the program's taskbar button: as a tool
  // window it has none.
  os::SetWindowExStyle(Application->Handle(), os::kToolWindowExStyle);
  SetHeight(0);
  SetWidth(0);
  Hide();
  Timer1.SetEnabled(true);
}

void TFormMyChimeletMain::Timer1Timer(TObject*) {
  Timer1.SetEnabled(false);
  const std::string name = ParamStr(1);
  if (!FileExists(name)) {
    Close();
    return;
  }
  MediaPlayer1.FileName = name;
  MediaPlayer1.Open();
  MediaPlayer1.Play();
}

void TFormMyChimeletMain::MediaPlayer1Notify(TObject*) {
  const std::int32_t length = MediaPlayer1.Length();
  const std::int32_t position = MediaPlayer1.Position();
  if (length == position) {
    Close();
    return;
  }
  // The playback stopped short of the end: the server went away, the stream
  // failed or no end came in time. Nothing more will happen, so say so and
  // end, rather than stay behind unseen.
  Application->ReportError("The playback of \"" + MediaPlayer1.FileName + "\" was interrupted at " +
                           std::to_string(position) + " of " + std::to_string(length) + " ms");
  Application->SetExitCode(1);
  Close();
}

void EndAfterError(const Exception& error) {
  Application->ShowException(error);
  Application->SetExitCode(1);
  if (FormMyChimeletMain != nullptr) {
    FormMyChimeletMain->Close();
  }
}
