#pragma once

#include "output.h"

namespace media {

// Opens ALSA's default playback device for the request's format, with a low
// latency, giving up after `timeout`. Never blocks on a busy device.
OutputOpening OpenAlsaOutput(const OutputRequest& request, std::chrono::milliseconds timeout);

}  // namespace media
