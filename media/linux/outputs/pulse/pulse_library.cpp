#include "pulse_library.h"

#include <mutex>

#include "shared_library.h"

namespace platform {
namespace pulse {
Functions api;
}

const std::string& LoadPulse() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    static SharedLibrary library("libpulse.so.0");
    bool complete = library.Loaded();
#define CHIMELET_FIND(name) complete = complete && library.Find(#name, pulse::api.name);
    CHIMELET_PULSE_FUNCTIONS(CHIMELET_FIND)
#undef CHIMELET_FIND
    if (!complete) {
      error = library.Error();
    }
  });
  return error;
}

}  // namespace platform
