/*
 * Fills a table of FluidSynth entry points at run time and keeps the library's last complaint for
 * whoever reports a failure. The mutex lets one thread log while another takes the message.
 */
#include "fluidsynth_library.h"

#include <mutex>

namespace media {
namespace fluidsynth {
Functions api;
}

namespace {

std::mutex message_mutex;
std::string latest_message;

void KeepMessage(int level, const char* message, void*) {
  if ((level == FLUID_PANIC || level == FLUID_ERR || level == FLUID_WARN) && message != nullptr) {
    const std::lock_guard lock(message_mutex);
    latest_message = message;
  }
}

}  // namespace

std::string TakeFluidsynthMessage() {
  const std::lock_guard lock(message_mutex);
  return std::exchange(latest_message, {});
}

const os::Status& LoadFluidsynth() {
#define CHIMELET_ENTRY(name) CHIMELET_FUNCTION_ENTRY(fluidsynth::api, name)
  // A failure is remembered too: the initializer runs once, so later calls return the same status
  // without another attempt.
  static const os::Status loaded = [] {
    os::Status status = os::LoadFunctions("libfluidsynth.so.3",
                                          {CHIMELET_FLUIDSYNTH_FUNCTIONS(CHIMELET_ENTRY)});
    if (status) {
      // Info and debug are routed as well, only for KeepMessage to drop them.
      for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluidsynth::api.fluid_set_log_function(level, KeepMessage, nullptr);
      }
    }
    return status;
  }();
#undef CHIMELET_ENTRY
  return loaded;
}

}  // namespace media
