/*
 * Fills the alsa::api table from libasound.so.2 once and keeps the outcome, which every later call
 * returns unchanged.
 */
#include "alsa_library.h"

namespace media {
namespace alsa {
Functions api;
}

const os::Status& LoadAlsa() {
#define CHIMELET_ENTRY(name) CHIMELET_FUNCTION_ENTRY(alsa::api, name)
  static const os::Status loaded =
      os::LoadFunctions("libasound.so.2", {CHIMELET_ALSA_FUNCTIONS(CHIMELET_ENTRY)});
#undef CHIMELET_ENTRY
  return loaded;
}

}  // namespace media
