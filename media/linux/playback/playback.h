#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "decoded_stream.h"
#include "media_layer.h"
#include "output.h"
#include "watchdog.h"

namespace media {

// How long a playback of `length` may take before the watchdog gives up on it.
std::chrono::milliseconds WatchdogTimeout(std::chrono::milliseconds length);

// A decoded file on an output: the media device that the media layer opens
// for every file a device takes. The playback is finished when the output
// reports the stream drained; a watchdog reports a failure when that has not
// happened within the length and a generous margin (a stalled server). Each
// time the output reads on, the watchdog's deadline moves to the rest of the
// sound's length and the margin from then, if that is later, but never
// beyond twice its first deadline: a server that goes on playing with gaps
// on a busy machine is not given up on, one that has stopped still is. The
// watchdog is a timer of the message loop, so the playback is made, played
// and destroyed on the main thread.
class Playback final : public MediaDevice {
 public:
  // How long a playback of a sound of the given length may take at first.
  using TimeoutRule = std::chrono::milliseconds (*)(std::chrono::milliseconds length);

  // `timeout` is WatchdogTimeout but in tests that need a shorter margin.
  Playback(std::unique_ptr<DecodedStream> file, std::unique_ptr<Output> output,
              TimeoutRule timeout = WatchdogTimeout)
      : file_(std::move(file)), output_(std::move(output)), timeout_rule_(timeout) {}
  // Stops the watchdog, then the output, then closes the file.
  ~Playback() override;

  MediaResult Play(os::WindowHandle notify_window) override;
  MediaResult SeekToStart() override;
  std::int32_t LengthMs() const override;
  // After a failure the position is kept short of the length, so that a
  // failed playback never looks complete.
  std::int32_t PositionMs() const override;

 private:
  // The file as the output reads it, on its thread: each read moves
  // the watchdog's deadline on (ReadingOn).
  class WatchedSource final : public FrameSource {
   public:
    explicit WatchedSource(Playback& device) : device_(device) {}
    StreamFormat Format() const override;
    std::size_t ReadFrames(void* destination, std::size_t frames) override;

   private:
    Playback& device_;
  };

  // Any thread; the first call delivers the notice, later ones do nothing.
  void Finish(bool drained);
  // The output's thread (the main thread for the sound server's): the output
  // reads on from where the file stands.
  void ReadingOn();

  std::unique_ptr<DecodedStream> file_;
  std::unique_ptr<Output> output_;
  TimeoutRule timeout_rule_;
  WatchedSource source_{*this};
  os::WindowHandle notify_window_ = 0;
  bool started_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<bool> drained_{false};
  // Set by Play before the output starts: the sound's length, the watchdog's
  // margin, and how far its deadline may move at most (twice the first).
  std::int64_t length_frames_ = 0;
  Watchdog::Clock::duration margin_{};
  Watchdog::Clock::time_point deadline_limit_{};
  // The deadline that the latest read asks for, in Watchdog::Clock's ticks.
  std::atomic<Watchdog::Clock::rep> read_deadline_{0};
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace media
