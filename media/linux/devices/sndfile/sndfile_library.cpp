#include "sndfile_library.h"

#include <mutex>

#include "shared_library.h"

namespace platform {
namespace sndfile {
Functions api;
}

const std::string& LoadSndfile() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    static SharedLibrary library("libsndfile.so.1");
    bool complete = library.Loaded();
#define CHIMELET_FIND(name) complete = complete && library.Find(#name, sndfile::api.name);
    CHIMELET_SNDFILE_FUNCTIONS(CHIMELET_FIND)
#undef CHIMELET_FIND
    if (!complete) {
      error = library.Error();
    }
  });
  return error;
}

}  // namespace platform
