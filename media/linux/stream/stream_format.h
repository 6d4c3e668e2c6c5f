#pragma once

#include <cstddef>
#include <cstdint>

namespace media {

// The sample layout that flows from a decoder to an output: interleaved
// frames of `channels` samples, native byte order.
enum class SampleType { Int16, Float32 };

struct StreamFormat {
  SampleType type = SampleType::Int16;
  int channels = 0;
  int rate = 0;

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
