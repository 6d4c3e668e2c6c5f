#pragma once

#include <fluidsynth.h>

#include <string>

#include "runtime_library.h"

namespace media {

// The functions of libfluidsynth.so.3 that the program calls, loaded only
// when a MIDI file is to be played (see runtime_library.h). Call them as
// fluidsynth::api.NAME(...), only after LoadFluidsynth() has succeeded.
namespace fluidsynth {

#define CHIMELET_FLUIDSYNTH_FUNCTIONS(X) \
  X(delete_fluid_settings)               \
  X(delete_fluid_synth)                  \
  X(fluid_set_log_function)              \
  X(fluid_settings_setint)               \
  X(fluid_settings_setnum)               \
  X(fluid_sfloader_set_callbacks)        \
  X(fluid_synth_add_sfloader)            \
  X(fluid_synth_cc)                      \
  X(fluid_synth_channel_pressure)        \
  X(fluid_synth_key_pressure)            \
  X(fluid_synth_noteoff)                 \
  X(fluid_synth_noteon)                  \
  X(fluid_synth_pin_preset)              \
  X(fluid_synth_pitch_bend)              \
  X(fluid_synth_program_change)          \
  X(fluid_synth_sfload)                  \
  X(fluid_synth_system_reset)            \
  X(fluid_synth_write_float)             \
  X(new_fluid_defsfloader)               \
  X(new_fluid_settings)                  \
  X(new_fluid_synth)

struct Functions {
  CHIMELET_FLUIDSYNTH_FUNCTIONS(CHIMELET_FUNCTION_MEMBER)
};

extern Functions api;

}  // namespace fluidsynth

// Loads libfluidsynth.so.3 once, from any thread (later calls wait for the
// first), and routes its log to the program: nothing of it is printed, and
// its latest error or warning is kept for the reason of a refusal
// (LatestFluidsynthMessage). Fails, saying why, unless the library and all
// its functions are there.
const os::Status& LoadFluidsynth();

// FluidSynth's latest error or warning, empty when it has said none since
// the latest call; any thread.
std::string TakeFluidsynthMessage();

}  // namespace media
