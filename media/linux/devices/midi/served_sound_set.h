#pragma once

#include <fluidsynth.h>

#include <memory>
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

  // The name to give fluid_synth_sfload.
  const std::string& Name() const { return name_; }
  // The presets the part has.
  const std::vector<PresetNumber>& Presets() const;

  // Adds to `synth`, before a sound set is loaded into it, a loader that
  // opens served parts by their names (any other name it leaves to
  // FluidSynth's own loader); `settings` are the synthesizer's.
  static void AddLoader(fluid_synth_t* synth, fluid_settings_t* settings);

  struct Served;

 private:
  std::string name_;
  std::shared_ptr<const Served> served_;
};

}  // namespace media
