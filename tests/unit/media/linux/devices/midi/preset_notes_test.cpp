/*
 * Checks how NotesByPreset sorts a song's notes under the presets that sound them. Small helpers
 * build raw channel messages, a table pairs message lists with expected maps, and a predicate
 * stands in for the sound set by saying which presets exist. Every event is at time 0, so the
 * order in the list alone decides which program a note meets.
 */
#include "preset_notes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace media;

namespace {

// The channel, 0 to 15, fills the low four bits of the status byte: On(9, 36) has status 0x99.
MidiEvent On(int channel, int key, int velocity = 100) {
  return {0, static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
          static_cast<std::uint8_t>(velocity)};
}
MidiEvent Program(int channel, int program) {
  return {0, static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(program), 0};
}
// Controller 0 is the bank select; its value is the bank number.
MidiEvent Bank(int channel, int bank) {
  return {0, static_cast<std::uint8_t>(0xB0 | channel), 0, static_cast<std::uint8_t>(bank)};
}

// A preset that no note reaches must be absent from `expected`, not present with an empty list.
struct Case {
  std::string name;
  std::vector<MidiEvent> events;
  std::map<PresetNumber, std::vector<MidiNote>> expected;
};

}  // namespace

// The sound set of these cases has bank 0 with programs 0-9, bank 8 with
// program 4, and drum kits 0 and 25.
TEST(NotesByPreset, FollowsTheChannelsAsFluidSynthSelectsTheirPresets) {
  const std::set<PresetNumber> has = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4},   {0, 5},   {0, 6},
                                      {0, 7}, {0, 8}, {0, 9}, {8, 4}, {128, 0}, {128, 25}};
  // Fallback traced: on bank 8, program 5 finds no {8, 5} and takes {0, 5}; program 40 finds
  // neither {8, 40} nor {0, 40} and ends at {0, 0}.
  const std::vector<Case> cases = {
      {"every channel starts on the piano, the drum channel on the first kit",
       {On(0, 60), On(3, 62, 30), On(9, 36)},
       {{{0, 0}, {{60, 100}, {62, 30}}}, {{128, 0}, {{36, 100}}}}},
      {"a program change counts from its place",
       {On(1, 60), Program(1, 5), On(1, 61), Program(1, 2), On(1, 62)},
       {{{0, 0}, {{60, 100}}}, {{0, 5}, {{61, 100}}}, {{0, 2}, {{62, 100}}}}},
      {"a bank select counts from the next program change",
       {Bank(2, 8), On(2, 60), Program(2, 4), On(2, 61)},
       {{{0, 0}, {{60, 100}}}, {{8, 4}, {{61, 100}}}}},
      {"a program the bank lacks comes from bank 0, then program 0",
       {Bank(2, 8), Program(2, 5), On(2, 60), Program(2, 40), On(2, 61)},
       {{{0, 5}, {{60, 100}}}, {{0, 0}, {{61, 100}}}}},
      {"the drum channel ignores bank selects and falls back to the first kit",
       {Bank(9, 8), Program(9, 25), On(9, 38), Program(9, 99), On(9, 40)},
       {{{128, 25}, {{38, 100}}}, {{128, 0}, {{40, 100}}}}},
      {"velocity 0 is a note off; a note played twice is named once, in order",
       {On(0, 64), On(0, 64, 0), On(0, 64), On(0, 60)},
       {{{0, 0}, {{60, 100}, {64, 100}}}}},
      {"channel messages that select nothing leave the preset",
       {Program(4, 3), MidiEvent{0, 0xB4, 7, 100}, MidiEvent{0, 0xE4, 0, 64}, On(4, 50)},
       {{{0, 3}, {{50, 100}}}}},
      {"a song with no notes reaches no preset", {Program(0, 3), Bank(1, 8)}, {}},
  };
  for (const Case& c : cases) {
    // Whole maps are compared, so a surplus preset or notes out of key order fail too.
    EXPECT_EQ(NotesByPreset(c.events, [&](PresetNumber p) { return has.count(p) > 0; }), c.expected)
        << c.name;
  }
}

TEST(NotesByPreset, NamesNothingForChannelsWithoutAnyPreset) {
  // A sound set with drum kits only: melodic notes reach nothing.
  const std::vector<MidiEvent> events = {On(0, 60), On(9, 36)};
  // Channel 0 starts on {0, 0}, which this predicate denies, so note 60 is dropped without leaving
  // an entry.
  const auto notes = NotesByPreset(events, [](PresetNumber p) {
    return p == PresetNumber{128, 0};
  });
  const std::map<PresetNumber, std::vector<MidiNote>> expected = {{{128, 0}, {{36, 100}}}};
  EXPECT_EQ(notes, expected);
}
