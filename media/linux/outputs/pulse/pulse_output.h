#pragma once

#include <memory>
#include <optional>
#include <string>

#include "output.h"
#include "pulse_connection.h"

namespace media {

class PulseOutput;

// A connection to the sound server, and the stream set up ahead on it if
// any, from which the playback output for a file is opened. The stream
// carries the properties of an event sound and asks for a low latency. Main
// thread only.
class PreparedPulseOutput {
 public:
  // Takes `connection` (which may still be connecting). With `likely`,
  // creates a stream for it as soon as the connection is ready, while the
  // program's message loop waits, and leaves it corked: on PipeWire the
  // server answers a new stream only once its session manager has linked
  // it, and that wait then passes before the file is opened. A stream set
  // up for another request than Open's is ended unheard.
  PreparedPulseOutput(std::unique_ptr<PulseConnection> connection,
                      const std::optional<OutputRequest>& likely);
  // Ends the stream set up ahead, if Open did not take it, and the connection.
  ~PreparedPulseOutput();
  PreparedPulseOutput(const PreparedPulseOutput&) = delete;
  PreparedPulseOutput& operator=(const PreparedPulseOutput&) = delete;

  const std::string& ApplicationName() const;
  // Opens the output for `request`, waiting until its stream is ready
  // (corked) or has failed, within the connection's deadline: the stream set
  // up ahead when it was for the same request, otherwise a new one. Call
  // once; the output, or why there is none, in libpulse's words.
  OutputOpening Open(const OutputRequest& request);

 private:
  std::unique_ptr<PulseOutput> output_;  // until Open hands it over
};

}  // namespace media
