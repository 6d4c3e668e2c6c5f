#pragma once

#include "audio_output.h"

namespace platform {

// Opens a playback stream on the sound server over the PulseAudio protocol
// (PulseAudio or PipeWire), connecting within `timeout`; never starts a
// server. The stream carries the properties of an event sound and asks for a
// low latency. Waits until the stream is ready (corked) or has failed.
OutputOpenResult OpenPulseOutput(const OutputRequest& request, std::chrono::milliseconds timeout);

}  // namespace platform
