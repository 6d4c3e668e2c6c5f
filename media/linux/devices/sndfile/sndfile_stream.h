#pragma once

#include "sndfile_library.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media_layer.h"
#include "decoded_stream.h"

namespace media {

// A sound file opened for streaming through libsndfile. Only regular files
// are opened; a FIFO, device or socket is refused without blocking. Frames
// are decoded as they are read, so memory stays bounded whatever the size.
//
// Open, Rewind and the destructor belong to the main thread; ReadFrames to
// the output's thread while a playback runs; the counters may be read from
// any thread.
class SndfileStream final : public DecodedStream {
 public:
  static StreamOpening Open(const std::string& path);
  ~SndfileStream() override;

  StreamFormat Format() const override { return format_; }
  std::size_t ReadFrames(void* destination, std::size_t frames) override;

  // Back to the first frame; false when the decoder can't seek.
  bool Rewind() override;

  // The number of frames: the header's word until the decoder has run dry,
  // then exactly what was decoded.
  std::int64_t Frames() const noexcept override;
  // How many frames have been read since the open or the latest Rewind.
  // Any thread.
  std::int64_t FramesRead() const noexcept override { return decoded_.load(); }
  bool RanDry() const noexcept { return ran_dry_.load(); }

 private:
  SndfileStream(int descriptor, SNDFILE* sound, const SF_INFO& info);

  int descriptor_;
  SNDFILE* sound_;
  StreamFormat format_;
  std::int64_t header_frames_;
  std::atomic<std::int64_t> decoded_{0};
  std::atomic<bool> ran_dry_{false};
};

}  // namespace media
