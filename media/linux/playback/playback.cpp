/*
 * Plays one decoded file through an output and posts a single message to a window when it ends.
 * The output pulls frames through WatchedSource, whose reads also push the watchdog's deadline on.
 * The output's callback and the watchdog both end in Finish, where an atomic flag lets just the
 * first one report.
 */
#include "playback.h"

#include <algorithm>

namespace media {

// The margin is a quarter of the length but at least 3 s: a 4 s sound gets 7 s, a 60 s sound 75 s.
std::chrono::milliseconds WatchdogTimeout(std::chrono::milliseconds length) {
  return length + std::max(std::chrono::milliseconds(3000), length / 4);
}

Playback::~Playback() {
  // The output reads the file through source_, so the file has to go last.
  watchdog_.reset();
  output_.reset();
  file_.reset();
}

MediaResult Playback::Play(os::WindowHandle notify_window) {
  if (started_) {
    return kMediaAlreadyPlaying;
  }
  started_ = true;
  notify_window_ = notify_window;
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

void Playback::ReadingOn() {
  // Clamped at zero, as the file's stated length may be less than what was decoded. With 10 s left
  // and a 3 s margin, the deadline becomes 13 s from now.
  const std::int64_t rest = std::max<std::int64_t>(0, length_frames_ - file_->FramesRead());
  const std::chrono::milliseconds rest_length(FramesToMs(rest, file_->Format().rate));
  read_deadline_.store((Watchdog::Clock::now() + rest_length + margin_).time_since_epoch().count());
}

StreamFormat Playback::WatchedSource::Format() const {
  return device_.file_->Format();
}

std::size_t Playback::WatchedSource::ReadFrames(void* destination, std::size_t frames) {
  device_.ReadingOn();
  return device_.file_->ReadFrames(destination, frames);
}

MediaResult Playback::SeekToStart() {
  if (started_) {
    return kMediaAlreadyPlaying;
  }
  return file_->Rewind() ? kMediaOk : kMediaCannotSeek;
}

std::int32_t Playback::LengthMs() const {
  return FramesToMs(file_->Frames(), file_->Format().rate);
}

std::int32_t Playback::PositionMs() const {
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

void Playback::Finish(bool drained) {
  if (finished_.exchange(true)) {
    return;
  }
  // Stored before the notice is posted, so that PositionMs already gives the full length when the
  // window handles it.
  drained_.store(drained);
  const MediaNotifyResult result =
      drained ? MediaNotifyResult::Successful : MediaNotifyResult::Failure;
  os::PostWindowMessage(notify_window_, kMediaNotifyMessage, static_cast<std::uintptr_t>(result), 0);
}

}  // namespace media
