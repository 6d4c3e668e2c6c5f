#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "expected.h"
#include "stream_format.h"

namespace media {

// What an output tells the desktop about the sound it plays.
struct OutputRequest {
  StreamFormat format;
  std::string application_name;  // the program's title
  std::string media_name;        // the file's base name
  std::string media_file_name;   // the file's path

  bool operator==(const OutputRequest&) const = default;
};

// A connection to a sound output, ready to play one stream of the requested
// format. Main thread only, apart from the finished handler and the reading
// of the source.
class Output {
 public:
  // Called once per Start, unless the output is destroyed first, on the
  // output's own thread or, for an output served by the main thread's message
  // loop (the sound server's), on the main thread while the loop waits:
  // `drained` is true when the output has reported the last sample played,
  // false when the stream failed or the output went away. It must only post,
  // never block.
  using FinishedHandler = std::function<void(bool drained)>;

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Stops at once; once the destructor returns, the handler is not called and
  // the source is not read.
  virtual ~Output() = default;

  // Starts playing frames from `source` (read on the output's thread, the
  // main thread for an output that the loop serves, until it runs dry) and
  // returns at once. Called once.
  virtual void Start(FrameSource& source, FinishedHandler finished) = 0;

  // Frames the output has played so far.
  virtual std::int64_t FramesPlayed() const = 0;
};

// An output ready to play, or why there is none, in the library's words.
using OutputOpening = os::Expected<std::unique_ptr<Output>>;

// Where outputs come from. Main thread only.
class OutputProvider {
 public:
  OutputProvider() = default;
  OutputProvider(const OutputProvider&) = delete;
  OutputProvider& operator=(const OutputProvider&) = delete;
  virtual ~OutputProvider() = default;

  // Does what can be done before the file is opened (loading the client
  // library, starting to connect to the sound server); may take tens of
  // milliseconds, and leaves the connecting to go on in the background.
  // `likely`, when given, is the request that Open will probably get, made
  // from the file's name alone: an output may set up a silent stream for it
  // meanwhile, which Open uses when its request is the same and releases
  // otherwise. Main thread, at most once, before Open.
  virtual void Prepare(const std::string& /*application_name*/,
                       const std::optional<OutputRequest>& /*likely*/) {}
  // Opens an output for the request, waiting for the result. Main thread.
  virtual OutputOpening Open(const OutputRequest& request) = 0;
};

// How long connecting to the sound server may take at most, counted from
// the start of connecting.
inline constexpr std::chrono::milliseconds kConnectTimeout{2000};
// How long creating a stream on a connected server may take at most. A
// server that has just taken many new clients at once (fifty chimes started
// together) sets their streams up one after another, and on a busy machine
// the last waits seconds for its turn: PipeWire took over 5 s for some of 50.
// A server that answered the connection is alive; this bound is only for
// one that stops answering while it sets the stream up.
inline constexpr std::chrono::milliseconds kStreamSetupTimeout{15000};
// How long opening ALSA's default device may take at most.
inline constexpr std::chrono::milliseconds kAlsaOpenTimeout{700};

}  // namespace media
