/*
 * Fills one shared table of libsndfile's functions, once per process, from the name list in the
 * header.
 */
#include "sndfile_library.h"

namespace media {
namespace sndfile {
Functions api;
}

const os::Status& LoadSndfile() {
#define CHIMELET_ENTRY(name) CHIMELET_FUNCTION_ENTRY(sndfile::api, name)
  static const os::Status loaded =
      os::LoadFunctions("libsndfile.so.1", {CHIMELET_SNDFILE_FUNCTIONS(CHIMELET_ENTRY)});
#undef CHIMELET_ENTRY
  return loaded;
}

}  // namespace media
