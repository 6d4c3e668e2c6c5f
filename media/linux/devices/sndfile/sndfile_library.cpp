#include "sndfile_library.h"

namespace media {
namespace sndfile {
Functions api;
}

const std::string& LoadSndfile() {
#define CHIMELET_ENTRY(name) CHIMELET_FUNCTION_ENTRY(sndfile::api, name)
  static const std::string error =
      os::LoadFunctions("libsndfile.so.1", {CHIMELET_SNDFILE_FUNCTIONS(CHIMELET_ENTRY)});
#undef CHIMELET_ENTRY
  return error;
}

}  // namespace media
