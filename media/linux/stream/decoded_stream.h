#pragma once

#include <cstdint>
#include <memory>

#include "expected.h"

#include "stream_format.h"

namespace media {

// A file as a device decodes it: its frames for an output, and what a
// playback needs to know of them. Opening and Rewind belong to the main
// thread, ReadFrames to the output's thread while a playback runs; the
// counters may be read from any thread.
class DecodedStream : public FrameSource {
 public:
  // Back to the first frame; false when the file can't be rewound.
  virtual bool Rewind() = 0;
  // The number of frames: the file's own word until the decoder has run dry,
  // then exactly what was decoded.
  virtual std::int64_t Frames() const noexcept = 0;
  // How many frames have been read since the opening or the latest Rewind.
  virtual std::int64_t FramesRead() const noexcept = 0;
};

// A stream that a device opened, or why it could not (the failure's code
// being one of the media layer's: the file could not be opened, is not a
// regular file, or the device does not take it), in a sentence that names
// the file.
using StreamOpening = os::Expected<std::unique_ptr<DecodedStream>>;

}  // namespace media
