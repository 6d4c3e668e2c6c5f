#include "sound_device.h"

#include <algorithm>

namespace platform {

std::chrono::milliseconds WatchdogTimeout(std::chrono::milliseconds length) {
  return length + std::max(std::chrono::milliseconds(3000), length / 4);
}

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
  notifier_ = std::move(notifier);
  const std::chrono::milliseconds length(LengthMs());
  const std::chrono::milliseconds timeout = timeout_rule_(length);
  length_frames_ = file_->Frames();
  margin_ = timeout - length;
  deadline_limit_ = Watchdog::Clock::now() + 2 * timeout;
  // The sound first: arming the watchdog need not delay it.
  output_->Start(source_, [this](bool drained) { Finish(drained); });
  watchdog_ = std::make_unique<Watchdog>(timeout, [this] { Finish(false); }, [this] {
    const Watchdog::Clock::time_point read(Watchdog::Clock::duration(read_deadline_.load()));
    return std::min(read, deadline_limit_);
  });
  return kMediaOk;
}

void SoundDevice::ReadingOn() {
  const std::int64_t rest = std::max<std::int64_t>(0, length_frames_ - file_->FramesRead());
  const std::chrono::milliseconds rest_length(FramesToMs(rest, file_->Format().rate));
  read_deadline_.store((Watchdog::Clock::now() + rest_length + margin_).time_since_epoch().count());
}

StreamFormat SoundDevice::WatchedSource::Format() const {
  return device_.file_->Format();
}

std::size_t SoundDevice::WatchedSource::ReadFrames(void* destination, std::size_t frames) {
  device_.ReadingOn();
  return device_.file_->ReadFrames(destination, frames);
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
