#include "alsa_library.h"

#include <mutex>

#include "shared_library.h"

namespace platform {
namespace alsa {
Functions api;
}

const std::string& LoadAlsa() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    static SharedLibrary library("libasound.so.2");
    bool complete = library.Loaded();
#define CHIMELET_FIND(name) complete = complete && library.Find(#name, alsa::api.name);
    CHIMELET_ALSA_FUNCTIONS(CHIMELET_FIND)
#undef CHIMELET_FIND
    if (!complete) {
      error = library.Error();
    }
  });
  return error;
}

}  // namespace platform
