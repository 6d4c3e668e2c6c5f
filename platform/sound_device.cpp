/*
 * Plays a sound file once on an output and reports how it ended. Play starts the output and then a
 * watchdog; whichever reaches Finish first settles the result, which PositionMs also takes into
 * account.
 */
#include "sound_device.h"

#include <algorithm>

namespace platform {

// The margin is 3 s up to a length of 12 s and a quarter of the length beyond: 10 s gives 13 s, 60
// s gives 75 s.
std::chrono::milliseconds WatchdogTimeout(std::chrono::milliseconds length) {
  return length + std::max(std::chrono::milliseconds(3000), length / 4);
}

// The watchdog's callback uses this object and the output reads from the file, so each goes before
// what it uses.
SoundDevice::~SoundDevice() {
  watchdog_.reset();
  output_.reset();
  file_.reset();
}

MediaResult SoundDevice::Play(MediaNotifier notifier) {
  if (started_) {
    return kMediaAlreadyPlaying;
  }
  started_ = true;
  // Stored before the output starts, which may call Finish at once.
  notifier_ = std::move(notifier);
  const std::chrono::milliseconds timeout = WatchdogTimeout(std::chrono::milliseconds(LengthMs()));
  // The sound first: starting the watchdog's thread need not delay it.
  output_->Start(*file_, [this](bool drained) { Finish(drained); });
  watchdog_ = std::make_unique<Watchdog>(timeout, [this] { Finish(false); });
  return kMediaOk;
}

MediaResult SoundDevice::SeekToStart() {
  if (started_) {
    return kMediaAlreadyPlaying;
  }
  return file_->Rewind() ? kMediaOk : kMediaCannotSeek;
}

std::int32_t SoundDevice::LengthMs() const {
  return FramesToMs(file_->Frames(), file_->Format().rate);
}

std::int32_t SoundDevice::PositionMs() const {
  const std::int32_t length = LengthMs();
  if (drained_.load()) {
    return length;
  }
  const std::int32_t played =
      std::min(FramesToMs(output_->FramesPlayed(), file_->Format().rate), length);
  if (finished_.load() && length > 0) {
    return std::min(played, length - 1);
  }
  return played;
}

void SoundDevice::Finish(bool drained) {
  if (finished_.exchange(true)) {
    return;
  }
  drained_.store(drained);
  notifier_(drained ? MediaNotifyResult::Successful : MediaNotifyResult::Failure);
}

}  // namespace platform
