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
  // A notice of success ends the program however the two numbers stand:
  // Windows' digital-video device reports the end of an MP3 with the
  // position rewound to 0, and its AVI device one frame short of the length.
  if (length == position || MediaPlayer1.NotifyValue() == media::MediaNotifyResult::Successful) {
    Close();
    return;
  }
  // The playback stopped short of the end: the server went away, the stream
  // failed, there is no sound output, or no end came in time. Nothing more
  // will happen, so say so and end, rather than stay behind unseen.
  const std::string at = " at " + std::to_string(position) + " of " + std::to_string(length) + " ms";
  if (position == 0) {
    Application->ReportError("The sound of \"" + MediaPlayer1.FileName +
                             "\" could not be played: the playback failed" + at);
  } else {
    Application->ReportError("The playback of \"" + MediaPlayer1.FileName + "\" was interrupted" +
                             at);
  }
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
