#pragma once

#include <sndfile.h>

#include <string>

#include "runtime_library.h"

namespace media {

// The functions of libsndfile.so.1 that the program calls, loaded on first use
// (see runtime_library.h). Call them as sndfile::api.NAME(...), only after
// LoadSndfile() has succeeded.
namespace sndfile {

#define CHIMELET_SNDFILE_FUNCTIONS(X) \
  X(sf_close)                         \
  X(sf_command)                       \
  X(sf_open_fd)                       \
  X(sf_readf_float)                   \
  X(sf_readf_short)                   \
  X(sf_seek)                          \
  X(sf_strerror)

struct Functions {
  CHIMELET_SNDFILE_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
};

extern Functions api;

}  // namespace sndfile

// Loads libsndfile.so.1 once, from any thread (later calls wait for the first).
// Fails, saying why, unless the library and all its functions are there.
const os::Status& LoadSndfile();

}  // namespace media
