#include "alsa_output.h"
#include "audio_output.h"
#include "pulse_output.h"

namespace platform {

OutputOpenResult OpenSoundOutput(const OutputRequest& request) {
  OutputOpenResult server = OpenPulseOutput(request, kConnectTimeout);
  if (server.output) {
    return server;
  }
  OutputOpenResult alsa = OpenAlsaOutput(request);
  if (alsa.output) {
    return alsa;
  }
  return {nullptr, "sound server: " + server.error + "; ALSA: " + alsa.error};
}

}  // namespace platform
