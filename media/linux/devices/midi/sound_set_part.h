#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "expected.h"
#include "midi_song.h"
#include "preset_notes.h"

namespace media {

// The part of a SoundFont 2 sound set that one song plays: the presets its
// notes reach, and of their instruments only the zones those notes sound
// (a piano's zones for the keys played, not its 88), with the samples
// those zones name. FluidSynth plays the song from it exactly as from the
// whole set, but reads and keeps only what sounds.
//
// The part is a SoundFont file of its own, made of three pieces: a new
// RIFF header (Header), the whole set's bytes from offset 12 up to
// KeptEnd() as they are (its INFO and its sample data, whose offsets the
// sample headers keep), and a new preset and sample table (Hydra: the
// pdta LIST chunk, whole). Only the samples it names are ever read.
struct SoundSetPart {
  std::array<unsigned char, 12> header{};
  std::uint64_t kept_end = 0;
  std::vector<unsigned char> hydra;
  // The presets the part has, each once: the ones to keep loaded.
  std::vector<PresetNumber> presets;

  std::uint64_t Size() const { return kept_end + hydra.size(); }
};

// Cuts from the sound set open on `descriptor` (read with pread only) the
// part that `events` play. Fails, saying why, when the file is not laid out
// as FluidSynth reads a SoundFont (RIFF sfbk with INFO, sdta and pdta) or an
// index in its tables points outside them; the whole set is then loaded
// instead, and FluidSynth says what is wrong with it, if anything.
os::Expected<SoundSetPart> CutSoundSet(int descriptor, std::span<const MidiEvent> events);

}  // namespace media
