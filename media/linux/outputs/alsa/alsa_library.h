#pragma once

#include <alsa/asoundlib.h>

#include <string>

#include "runtime_library.h"

namespace media {

// The functions of libasound.so.2 that the program calls, loaded on first use
// (see runtime_library.h). Call them as alsa::api.NAME(...), only after
// LoadAlsa() has succeeded.
namespace alsa {

#define CHIMELET_ALSA_FUNCTIONS(X) \
  X(snd_lib_error_set_handler)     \
  X(snd_pcm_close)                 \
  X(snd_pcm_delay)                 \
  X(snd_pcm_drain)                 \
  X(snd_pcm_drop)                  \
  X(snd_pcm_get_chmap)             \
  X(snd_pcm_open)                  \
  X(snd_pcm_recover)               \
  X(snd_pcm_set_params)            \
  X(snd_pcm_state)                 \
  X(snd_pcm_wait)                  \
  X(snd_pcm_writei)                \
  X(snd_strerror)

struct Functions {
  CHIMELET_ALSA_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
};

extern Functions api;

}  // namespace alsa

// Loads libasound.so.2 once, from any thread (later calls wait for the first).
// Fails, saying why, unless the library and all its functions are there.
const os::Status& LoadAlsa();

}  // namespace media
