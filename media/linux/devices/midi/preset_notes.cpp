/*
 * Follows a song's bank and program choices without a synthesizer, to learn which notes each
 * preset will have to sound. One pass over the events keeps a bank and a selected preset for each
 * of the 16 channels and credits a note to whatever its channel has selected at that moment, so
 * the events must come in playing order. CutSoundSet takes the result as the list of presets and
 * zones to keep.
 */
#include "preset_notes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace media {
namespace {

// What FluidSynth selects for a program change: the preset itself, or its
// replacement, or none.
std::optional<PresetNumber> Select(int channel, int bank, int program,
                                   const std::function<bool(PresetNumber)>& has_preset) {
  // With bank 8 and program 5, a melodic channel tries {8, 5}, {0, 5} and {0, 0}; the drum channel
  // ignores `bank`.
  const std::vector<PresetNumber> tried =
      channel == kDrumChannel ? std::vector<PresetNumber>{{kDrumBank, program}, {kDrumBank, 0}}
                              : std::vector<PresetNumber>{{bank, program}, {0, program}, {0, 0}};
  for (const PresetNumber& preset : tried) {
    if (has_preset(preset)) {
      return preset;
    }
  }
  return std::nullopt;
}

}  // namespace

std::map<PresetNumber, std::vector<MidiNote>> NotesByPreset(
    std::span<const MidiEvent> events, const std::function<bool(PresetNumber)>& has_preset) {
  constexpr std::size_t kChannels = 16;
  std::array<int, kChannels> bank{};
  std::array<std::optional<PresetNumber>, kChannels> selected;
  for (std::size_t channel = 0; channel < kChannels; ++channel) {
    selected[channel] = Select(static_cast<int>(channel), 0, 0, has_preset);
  }
  std::map<PresetNumber, std::set<MidiNote>> reached;
  for (const MidiEvent& event : events) {
    const std::size_t channel = event.status & 0x0Fu;
    switch (event.status & 0xF0) {
      case 0x90:
        if (event.data2 != 0 && selected[channel]) {
          reached[*selected[channel]].insert(MidiNote{event.data1, event.data2});
        }
        break;
      case 0xB0:
        if (event.data1 == 0 && channel != kDrumChannel) {
          bank[channel] = event.data2;
        }
        break;
      case 0xC0:
        // The stored bank is read only here, so a bank select leaves the current preset alone.
        selected[channel] =
            Select(static_cast<int>(channel), bank[channel], event.data1, has_preset);
        break;
      default:
        break;
    }
  }
  std::map<PresetNumber, std::vector<MidiNote>> notes;
  for (const auto& [preset, set] : reached) {
    notes.emplace(preset, std::vector<MidiNote>(set.begin(), set.end()));
  }
  return notes;
}

}  // namespace media
