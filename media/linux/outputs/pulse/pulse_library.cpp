/*
 * Fills one shared table of libpulse functions on demand.
 */
#include "pulse_library.h"

namespace media {
namespace pulse {
Functions api;
}

const os::Status& LoadPulse() {
#define CHIMELET_ENTRY(name) CHIMELET_FUNCTION_ENTRY(pulse::api, name)
  // A failure is kept too: later calls do not retry.
  static const os::Status loaded =
      os::LoadFunctions("libpulse.so.0", {CHIMELET_PULSE_FUNCTIONS(CHIMELET_ENTRY)});
#undef CHIMELET_ENTRY
  return loaded;
}

}  // namespace media
