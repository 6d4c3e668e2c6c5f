/*
 * Builds small MIDI files in memory and checks the times, in seconds, that ReadMidiSong works out
 * for their events. Header and Track assemble the chunks, Be32 writes their lengths, and Bytes
 * turns the result into the reader's input. One test counts time in ticks of a quarter note, the
 * other in SMPTE frames.
 */
#include "midi_song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace media;

namespace {

std::vector<unsigned char> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::string Be32(unsigned value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Adds the end-of-track event and counts its four bytes in the chunk's length, so 12 bytes of
// events give a length of 16. The explicit 4 is needed because the literal starts with a zero
// byte.
std::string Track(const std::string& events) {
  const std::string body = events + std::string("\x00\xff\x2f\x00", 4);
  return "MTrk" + Be32(static_cast<unsigned>(body.size())) + body;
}

// The six bytes are three big-endian 16-bit values. Type and track count must fit in one byte,
// while the division uses both.
std::string Header(int type, int tracks, unsigned division) {
  return "MThd" + Be32(6) + std::string{0, static_cast<char>(type), 0, static_cast<char>(tracks),
                                        static_cast<char>(division >> 8),
                                        static_cast<char>(division)};
}

}  // namespace

TEST(MidiSong, AppliesTheTempoMapAcrossTracksAndRunningStatus) {
  // 96 ticks a quarter. Track 1: the tempo, 120 bpm, then 60 bpm from tick
  // 192. Track 2: a note at 0, a note by running status at 192 (1 s), and
  // one at 288 (1 s + 96 ticks at 1 s a quarter = 2 s); ends at 384 (3 s).
  const std::string tempo_track =
      Track(std::string("\x00\xff\x51\x03\x07\xa1\x20", 7) +
            std::string("\x81\x40\xff\x51\x03\x0f\x42\x40", 8));
  // Times are variable-length, seven bits a byte: 81 40 is 1 * 128 + 64 = 192 ticks, or two
  // quarters of 0.5 s. The second and third notes leave out the 0x90 status byte.
  const std::string notes = Track(std::string("\x00\x90\x3c\x40", 4) +
                                  std::string("\x81\x40\x3e\x40", 4) +
                                  std::string("\x60\x40\x40", 3) +
                                  std::string("\x60\x80\x40\x00", 4));
  auto song = ReadMidiSong(Bytes(Header(1, 2, 96) + tempo_track + notes));
  ASSERT_TRUE(song) << song.Error().reason;
  const MidiSong& s = *song;
  // Three note-ons and one note-off; the tempo changes shape the times but aren't listed as
  // events.
  ASSERT_EQ(s.events.size(), 4u);
  const double expected[] = {0.0, 1.0, 2.0, 3.0};
  const int keys[] = {0x3c, 0x3e, 0x40, 0x40};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(s.events[i].seconds, expected[i]) << i;
    EXPECT_EQ(s.events[i].data1, keys[i]) << i;
  }
  // The status left out in the file is filled in from the note before.
  EXPECT_EQ(s.events[1].status, 0x90);
  EXPECT_DOUBLE_EQ(s.end_seconds, 3.0);
}

TEST(MidiSong, SmpteTimeIgnoresTempoAndAnRmidWrapsTheFile) {
  // 30 frames a second, 10 ticks a frame: 300 ticks a second, tempo or not.
  const std::string file =
      Header(0, 1, (256 - 30) << 8 | 10) +
      Track(std::string("\x00\xff\x51\x03\x0f\x42\x40", 7) + std::string("\x82\x2c\x90\x3c\x40", 5));
  // The LIST chunk stands in front so that the reader has to skip it to find "data". The data
  // length is written in one byte, which is enough for this file's 38 bytes but not for one of 256
  // or more.
  const std::string wrapped = "RIFF" + std::string("\0\0\0\0", 4) + "RMID" + "LIST" +
                              std::string("\2\0\0\0xx", 6) + "data" +
                              std::string{static_cast<char>(file.size()), 0, 0, 0} + file;
  for (const std::string& bytes : {file, wrapped}) {
    auto song = ReadMidiSong(Bytes(bytes));
    ASSERT_TRUE(song) << song.Error().reason;
    ASSERT_EQ(song->events.size(), 1u);
    // The note's delta, 82 2c, is 2 * 128 + 44 = 300 ticks, so it falls at exactly one second.
    EXPECT_DOUBLE_EQ(song->events[0].seconds, 300.0 / 300.0);
  }
}
