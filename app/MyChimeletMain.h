#pragma once

#include "application.h"
#include "form.h"
#include "media_player.h"
#include "timer.h"

// The program's one window. It is never drawn: it exists to hold the media
// player and the start-up timer and to be the main window, whose closing ends
// the program. Its handlers run on the main thread, one at a time.
class TFormMyChimeletMain : public classes::TForm {
 public:
  // Loads the form's description: creates the media player and arms the
  // start-up timer (200 ms, counting from now).
  explicit TFormMyChimeletMain(classes::TComponent* owner);
  ~TFormMyChimeletMain() override;

  // Keeps the program off the desktop: no taskbar entry, zero size, hidden.
  void FormCreate(classes::TObject* sender);
  // The start: on the first tick, plays the file named by the first argument,
  // or ends the program when it names no file.
  void Timer1Timer(classes::TObject* sender);
  // The completion: ends the program when the notice reports success or the
  // playback reached the end of the media; otherwise says so and ends with
  // status 1.
  void MediaPlayer1Notify(classes::TObject* sender);

  classes::TMediaPlayer MediaPlayer1;
  classes::TTimer Timer1;
};

extern TFormMyChimeletMain* FormMyChimeletMain;

// The program's answer to an error that leaves a handler (in practice: the
// media layer refused the file): the error box, then the end of the program
// with status 1, since nothing more will happen.
void EndAfterError(const classes::Exception& error);
