#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "midi_song.h"

namespace media {

// A note as a sound set's zones are chosen for it: its key and velocity.
struct MidiNote {
  std::uint8_t key;
  std::uint8_t velocity;
  friend bool operator==(const MidiNote&, const MidiNote&) = default;
  friend bool operator<(const MidiNote& a, const MidiNote& b) {
    return a.key != b.key ? a.key < b.key : a.velocity < b.velocity;
  }
};

// A preset of a sound set: its bank and program number.
using PresetNumber = std::pair<int, int>;

// The General MIDI drum channel (the tenth) and the bank it plays from.
inline constexpr int kDrumChannel = 9;
inline constexpr int kDrumBank = 128;

// Which notes of a song reach which preset of a sound set that has the
// presets `has_preset` says, when FluidSynth plays the song's events in
// order from a reset synthesizer with its default settings: every channel
// starts on program 0 of bank 0 (the drum channel of bank 128); a bank
// select (controller 0) counts from the next program change, and never on
// the drum channel; a missing preset is replaced as FluidSynth replaces it
// (bank 0 with the same program, then program 0 of bank 0; on the drum
// channel program 0 of bank 128); a note on with velocity 0 is a note off.
// Each preset's notes come sorted, each note once; a preset no note reaches
// is not named.
std::map<PresetNumber, std::vector<MidiNote>> NotesByPreset(
    std::span<const MidiEvent> events, const std::function<bool(PresetNumber)>& has_preset);

}  // namespace media
