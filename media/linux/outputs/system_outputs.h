#pragma once

#include <memory>

#include "output.h"

namespace media {

// The system's outputs: the desktop's sound server over the PulseAudio
// protocol (never starting one), or ALSA's default device when no server
// answers. When both fail, the error names both reasons.
std::unique_ptr<OutputProvider> SystemOutputs();

}  // namespace media
