#pragma once

#include <atomic>
#include <memory>

#include "audio_output.h"
#include "media_layer.h"
#include "sound_file.h"
#include "watchdog.h"

namespace platform {

// A sound file on an output: the media device that the media layer opens for
// every file the decoder takes. The playback is finished when the output
// reports the stream drained; a watchdog reports a failure when that has not
// happened within the length and a generous margin (a stalled server).
class SoundDevice final : public MediaDevice {
 public:
  SoundDevice(std::unique_ptr<SoundFile> file, std::unique_ptr<AudioOutput> output)
      : file_(std::move(file)), output_(std::move(output)) {}
  // Stops the watchdog, then the output, then closes the file.
  ~SoundDevice() override;

  MediaResult Play(MediaNotifier notifier) override;
  MediaResult SeekToStart() override;
  std::int32_t LengthMs() const override;
  // After a failure the position is kept short of the length, so that a
  // failed playback never looks complete.
  std::int32_t PositionMs() const override;

 private:
  // Any thread; the first call delivers the notice, later ones do nothing.
  void Finish(bool drained);

  std::unique_ptr<SoundFile> file_;
  std::unique_ptr<AudioOutput> output_;
  MediaNotifier notifier_;
  bool started_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<bool> drained_{false};
  std::unique_ptr<Watchdog> watchdog_;
};

// How long a playback of `length` may take before the watchdog gives up on it.
std::chrono::milliseconds WatchdogTimeout(std::chrono::milliseconds length);

}  // namespace platform
