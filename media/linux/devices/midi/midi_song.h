#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "expected.h"

namespace media {

// One channel message of a song, at its time from the start.
struct MidiEvent {
  double seconds;
  std::uint8_t status;  // 0x80-0xEF: the message and its channel
  std::uint8_t data1;
  std::uint8_t data2;
  friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};

// A Standard MIDI File as the synthesizer plays it: every track's channel
// messages merged in time order, with the tempo map applied, and where the
// song ends (its last event or the end of its longest track).
struct MidiSong {
  std::vector<MidiEvent> events;
  double end_seconds = 0;
};

// Whether a file's first bytes are those of a Standard MIDI File (MThd) or
// of one in a RIFF RMID wrapping.
bool IsMidiHead(std::span<const unsigned char> head);

// The longest song that is played: a file that claims more is refused.
inline constexpr double kLongestSongSeconds = 3600;

// Reads a Standard MIDI File of type 0, 1 or 2 (the tracks of a type 2
// file are played together), bare or in a RIFF RMID wrapping, with
// metrical or SMPTE time division and tempo changes. A damaged file (not
// MIDI, cut short, a track longer than the file, no tracks, a song longer
// than kLongestSongSeconds) is refused, in a phrase that says what is
// wrong with it.
os::Expected<MidiSong> ReadMidiSong(std::span<const unsigned char> file);

}  // namespace media
