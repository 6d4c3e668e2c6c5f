#pragma once

#include <memory>

#include "audio_output.h"
#include "pulse_connection.h"

namespace platform {

// Opens a playback stream on the sound server through `connection` (which
// may still be connecting), waiting until the stream is ready (corked) or
// has failed, within the connection's deadline. The stream carries the
// properties of an event sound and asks for a low latency.
OutputOpenResult OpenPulseOutput(std::unique_ptr<PulseConnection> connection,
                                 const OutputRequest& request);

}  // namespace platform
