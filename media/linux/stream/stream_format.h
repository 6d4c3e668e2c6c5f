#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

// The sample layout that flows from a decoder to an output: interleaved
// frames of `channels` samples, native byte order.
enum class SampleType { Int16, Float32 };

// Where a channel is meant to be heard.
enum class Speaker {
  Mono,
  FrontLeft,
  FrontRight,
  FrontCenter,
  LowFrequency,
  BackLeft,
  BackRight,
  FrontLeftOfCenter,
  FrontRightOfCenter,
  BackCenter,
  SideLeft,
  SideRight,
  TopCenter,
  TopFrontLeft,
  TopFrontCenter,
  TopFrontRight,
  TopBackLeft,
  TopBackCenter,
  TopBackRight,
  Aux,  // no place of its own (an ambisonic component, say)
};

// The order of WAVE_FORMAT_EXTENSIBLE's channel mask, which FLAC, FFmpeg and
// most files without a word of their own follow: the first `channels` of
// FL FR FC LFE BL BR FLC FRC BC SL SR TC TFL TFC TFR TBL TBC TBR, the rest
// Aux; a single channel is Mono.
std::vector<Speaker> WaveOrder(int channels);

struct StreamFormat {
  SampleType type = SampleType::Int16;
  int channels = 0;
  int rate = 0;
  // Each channel's place, as the file gives it; empty for WaveOrder
  // (the outputs' order for mono and stereo). A device gives it only for
  // more than two channels, so that mono and stereo files ask the outputs
  // for what they always did.
  std::vector<Speaker> positions;

  // The place of every channel: `positions`, or WaveOrder when empty.
  std::vector<Speaker> Positions() const {
    return positions.empty() ? WaveOrder(channels) : positions;
  }

  std::size_t BytesPerFrame() const noexcept {
    const std::size_t sample = type == SampleType::Int16 ? 2 : 4;
    return sample * static_cast<std::size_t>(channels);
  }

  bool operator==(const StreamFormat&) const = default;
};

// Milliseconds for a count of frames at `rate`, rounded down and kept within
// a signed 32-bit value.
std::int32_t FramesToMs(std::int64_t frames, int rate);

// A supply of frames for an output.
class FrameSource {
 public:
  FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;
  virtual ~FrameSource() = default;

  virtual StreamFormat Format() const = 0;
  // Fills `destination` with up to `frames` frames and returns how many it
  // wrote; 0 means the source has run dry. Called on the output's thread.
  virtual std::size_t ReadFrames(void* destination, std::size_t frames) = 0;
};

}  // namespace media
