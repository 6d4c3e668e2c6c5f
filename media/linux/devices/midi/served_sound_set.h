#pragma once

#include <fluidsynth.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound_set_part.h"

namespace media {

// A sound set's part (see sound_set_part.h) made readable to FluidSynth
// under a name of its own, as a file whose pieces are read from the whole
// set's descriptor as FluidSynth asks for them. FluidSynth opens it by that
// name through the loader that AddLoader gives a synthesizer; with dynamic
// sample loading it may open it again whenever a preset's samples are
// loaded, so the part stays served as long as this object lives: destroy it
// only after the synthesizers that loaded it.
//
// Made and destroyed on the main thread; FluidSynth may read it from the
// thread that renders.
class ServedSoundSet {
 public:
  // Takes `descriptor`, open on the whole set, and closes it at the end.
  ServedSoundSet(int descriptor, SoundSetPart part, const std::string& set_name);
  ~ServedSoundSet();
  ServedSoundSet(const ServedSoundSet&) = delete;
  ServedSoundSet& operator=(const ServedSoundSet&) = delete;

  // The name FluidSynth opens it by.
  const std::string& Name() const { return name_; }
  // The presets the part has.
  const std::vector<PresetNumber>& Presets() const;
  // The sound set's id in the synthesizer that loaded it, or FLUID_FAILED.
  int Id() const { return id_; }

  struct Served;

 private:
  friend std::unique_ptr<ServedSoundSet> LoadSoundSetPart(fluid_synth_t*, fluid_settings_t*,
                                                          const std::string&,
                                                          std::span<const MidiEvent>);
  std::string name_;
  std::shared_ptr<const Served> served_;
  int id_ = FLUID_FAILED;
};

// Loads into `synth` (its `settings` given too), which has no sound set
// yet, the part of the set at `set_path` that `events` play, with the
// samples of its presets read now and kept; returns it, served: keep it
// until `synth` is deleted. Null when the set can't be cut or FluidSynth
// refuses the part: load the whole set then (any other name given to
// fluid_synth_sfload goes on to FluidSynth's own loader).
std::unique_ptr<ServedSoundSet> LoadSoundSetPart(fluid_synth_t* synth, fluid_settings_t* settings,
                                                 const std::string& set_path,
                                                 std::span<const MidiEvent> events);

}  // namespace media
