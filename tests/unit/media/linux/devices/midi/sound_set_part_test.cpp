// The part of a sound set cut for a song sounds exactly as the whole set,
// and is a small part of it.
#include "sound_set_part.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fluidsynth_library.h"
#include "midi_stream.h"
#include "served_sound_set.h"
#include "test_support.h"

using namespace media;

namespace {

// A channel message `delta` ticks after the one before (480 ticks a
// quarter at 120 bpm: 960 a second).
struct Step {
  unsigned delta;
  std::vector<int> message;
};

std::string Song(const std::vector<Step>& steps) {
  std::string events;
  for (const Step& step : steps) {
    unsigned delta = step.delta;
    std::string varlen(1, static_cast<char>(delta & 0x7F));
    while ((delta >>= 7) != 0) {
      varlen.insert(varlen.begin(), static_cast<char>(0x80 | (delta & 0x7F)));
    }
    events += varlen;
    for (const int byte : step.message) {
      events += static_cast<char>(byte);
    }
  }
  events += std::string("\x00\xff\x2f\x00", 4);
  const auto size = static_cast<unsigned>(events.size());
  return std::string("MThd\0\0\0\6\0\0\0\1\x01\xe0", 14) + "MTrk" + static_cast<char>(size >> 24) +
         static_cast<char>(size >> 16) + static_cast<char>(size >> 8) + static_cast<char>(size) +
         events;
}

// The first sound set the device finds, which it plays with.
std::string InstalledSoundSet() {
  for (const std::string& candidate : SoundSetCandidates()) {
    if (::access(candidate.c_str(), R_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// Every sound set the device looks for that is installed, each once by
// the file it is (some of the names are the system's links to others).
std::vector<std::filesystem::path> InstalledSoundSets() {
  std::vector<std::filesystem::path> sets;
  for (const std::string& candidate : SoundSetCandidates()) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(candidate, error);
    if (!error && ::access(file.c_str(), R_OK) == 0 &&
        std::find(sets.begin(), sets.end(), file) == sets.end()) {
      sets.push_back(file);
    }
  }
  return sets;
}

// A synthesizer set up as the device sets up its own.
struct Synthesizer {
  fluid_settings_t* settings = fluidsynth::api.new_fluid_settings();
  fluid_synth_t* synth = nullptr;

  Synthesizer() {
    fluidsynth::api.fluid_settings_setnum(settings, "synth.sample-rate", kMidiRate);
    fluidsynth::api.fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluidsynth::api.fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluidsynth::api.fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    synth = fluidsynth::api.new_fluid_synth(settings);
  }
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;
  ~Synthesizer() {
    fluidsynth::api.delete_fluid_synth(synth);
    fluidsynth::api.delete_fluid_settings(settings);
  }

  // The song rendered, each event at its frame, as the device sends them.
  std::vector<float> Render(const std::vector<MidiEvent>& events, std::int64_t frames) {
    std::vector<float> out(static_cast<std::size_t>(2 * frames));
    std::int64_t at = 0;
    std::size_t next = 0;
    while (at < frames) {
      std::int64_t until = frames;
      while (next < events.size()) {
        const auto due = static_cast<std::int64_t>(std::llround(events[next].seconds * kMidiRate));
        if (due > at) {
          until = std::min(until, due);
          break;
        }
        SendMidiEvent(synth, events[next++]);
      }
      float* part = out.data() + 2 * at;
      fluidsynth::api.fluid_synth_write_float(synth, static_cast<int>(until - at), part, 0, 2, part,
                                              1, 2);
      at = until;
    }
    return out;
  }
};

// The first sample where `got` differs from `expected`, or their size.
std::size_t FirstDifference(const std::vector<float>& expected, const std::vector<float>& got) {
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) {
    ++at;
  }
  return at;
}

// The samples a part names (its shdr table, the last of its tables, less
// the terminal record).
std::size_t SamplesNamed(const SoundSetPart& part) {
  const auto& hydra = part.hydra;
  const std::size_t at = hydra.size() - 46;  // the terminal record
  for (std::size_t table = 12; table + 8 <= hydra.size();) {
    std::size_t size = 0;
    for (std::size_t byte = 4; byte-- > 0;) {
      size = size << 8 | hydra[table + 4 + byte];
    }
    if (std::memcmp(hydra.data() + table, "shdr", 4) == 0) {
      EXPECT_EQ(table + 8 + size, at + 46);
      return size / 46 - 1;
    }
    table += 8 + size;
  }
  ADD_FAILURE() << "no sample table";
  return 0;
}

const int kNoteOn = 0x90, kProgram = 0xC0, kControl = 0xB0;

struct SongCase {
  const char* name;
  std::vector<Step> steps;
};

const std::vector<SongCase>& Songs() {
  static const std::vector<SongCase> songs = {
      {"a tune on the piano with a bass drum",
       {{0, {kNoteOn, 60, 100}},
        {0, {kNoteOn | 9, 36, 110}},
        {240, {0x80, 60, 0}},
        {0, {kNoteOn, 62, 100}},
        {240, {0x80, 62, 0}},
        {0, {kNoteOn, 64, 100}},
        {0, {kNoteOn | 9, 36, 110}},
        {240, {0x80, 64, 0}},
        {0, {kNoteOn, 67, 100}},
        {480, {0x80, 67, 0}}}},
      {"instruments, velocity layers, banks and the drum kits' fallbacks",
       {// the piano across its range and its velocity layers
        {0, {kNoteOn, 21, 20}},
        {0, {kNoteOn, 60, 80}},
        {0, {kNoteOn, 108, 127}},
        // a note before a program change, then the flute after it
        {0, {kNoteOn | 4, 72, 90}},
        {120, {kProgram | 4, 73}},
        {0, {kNoteOn | 4, 74, 90}},
        // strings, with a pitch bend and a volume change
        {0, {kProgram | 1, 48}},
        {0, {kNoteOn | 1, 55, 70}},
        {60, {0xE1, 0, 80}},
        {0, {kControl | 1, 7, 90}},
        // a bank of variations the set has, and one it lacks for the program
        {0, {kControl | 2, 0, 8}},
        {0, {kProgram | 2, 4}},
        {0, {kNoteOn | 2, 64, 100}},
        {0, {kControl | 3, 0, 8}},
        {0, {kProgram | 3, 0}},
        {0, {kNoteOn | 3, 70, 100}},
        // a kit the set has, a bank select the drum channel ignores, a kit
        // it lacks (the first kit plays instead)
        {0, {kProgram | 9, 25}},
        {0, {kNoteOn | 9, 38, 100}},
        {0, {kControl | 9, 0, 8}},
        {120, {kProgram | 9, 99}},
        {0, {kNoteOn | 9, 49, 100}},
        {0, {kNoteOn | 9, 42, 60}},
        {600, {0x84, 74, 0}}}},
      {"no notes at all", {{0, {kProgram, 40}}, {960, {kControl, 7, 100}}}},
  };
  return songs;
}

class SoundSetPartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sets_ = InstalledSoundSets();
    if (sets_.empty()) {
      GTEST_SKIP() << "no General MIDI sound set is installed";
    }
    ASSERT_TRUE(LoadFluidsynth()) << LoadFluidsynth().Error().reason;
  }

  std::vector<std::filesystem::path> sets_;
  test::TempDir dir_;
};

}  // namespace

// Of every installed set, the part loaded for a song renders it exactly as
// FluidSynth renders it from the whole set; and the device plays it so
// from the set it finds first.
TEST_F(SoundSetPartTest, SongsSoundAsFromTheWholeSet) {
  const std::filesystem::path device_set = std::filesystem::canonical(InstalledSoundSet());
  for (const SongCase& song : Songs()) {
    SCOPED_TRACE(song.name);
    const std::string path = dir_.Path("song.mid");
    const std::string bytes = Song(song.steps);
    std::ofstream(path, std::ios::binary) << bytes;
    StreamOpening opened = MidiStream::Open(path);
    ASSERT_TRUE(opened) << opened.Error().reason;
    DecodedStream& stream = **opened;
    // Up to where the device's own fade begins.
    const std::int64_t frames =
        stream.Frames() - static_cast<std::int64_t>(kMidiFadeSeconds * kMidiRate);
    std::vector<float> played(static_cast<std::size_t>(2 * frames));
    for (std::int64_t at = 0; at < frames;) {
      const auto step = std::min<std::int64_t>(1000, frames - at);
      ASSERT_EQ(stream.ReadFrames(played.data() + 2 * at, static_cast<std::size_t>(step)),
                static_cast<std::size_t>(step));
      at += step;
    }
    const std::vector<unsigned char> file(bytes.begin(), bytes.end());
    os::Expected<MidiSong> read = ReadMidiSong(file);
    ASSERT_TRUE(read);
    const bool has_notes =
        std::any_of(read->events.begin(), read->events.end(),
                    [](const MidiEvent& e) { return (e.status & 0xF0) == 0x90; });

    for (const std::filesystem::path& set : sets_) {
      SCOPED_TRACE(set.string());
      Synthesizer whole;
      ASSERT_NE(fluidsynth::api.fluid_synth_sfload(whole.synth, set.c_str(), 1), FLUID_FAILED);
      const std::vector<float> expected = whole.Render(read->events, frames);
      const bool heard = std::any_of(expected.begin(), expected.end(),
                                     [](float sample) { return std::fabs(sample) > 1e-3F; });
      EXPECT_EQ(heard, has_notes);

      // The part outlives the synthesizer that reads it.
      std::unique_ptr<ServedSoundSet> served;
      Synthesizer cut;
      served = LoadSoundSetPart(cut.synth, cut.settings, set, read->events);
      ASSERT_TRUE(served) << "the set was not cut";
      const std::size_t differs = FirstDifference(expected, cut.Render(read->events, frames));
      EXPECT_EQ(differs, expected.size()) << "the part differs from sample " << differs;
      if (set == device_set) {
        const std::size_t device_differs = FirstDifference(expected, played);
        EXPECT_EQ(device_differs, expected.size())
            << "the device's output differs from sample " << device_differs;
      }
    }
  }
}

TEST_F(SoundSetPartTest, KeepsOnlyWhatTheNotesSound) {
  const std::vector<unsigned char> file = [] {
    const std::string bytes = Song(Songs()[0].steps);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }();
  const std::vector<MidiEvent> none;
  for (const std::filesystem::path& set : sets_) {
    SCOPED_TRACE(set.string());
    const int descriptor = ::open(set.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    os::Expected<SoundSetPart> tune = CutSoundSet(descriptor, (*ReadMidiSong(file)).events);
    os::Expected<SoundSetPart> silence = CutSoundSet(descriptor, none);
    ::close(descriptor);
    ASSERT_TRUE(tune) << tune.Error().reason;
    ASSERT_TRUE(silence) << silence.Error().reason;
    // Four piano keys and a drum: a handful of samples (a key range each,
    // two for a stereo sample), against the hundreds of a General MIDI set.
    EXPECT_GE(SamplesNamed(*tune), 2u);
    EXPECT_LE(SamplesNamed(*tune), 16u);
    std::vector<PresetNumber> presets = tune->presets;
    std::sort(presets.begin(), presets.end());
    EXPECT_EQ(presets, (std::vector<PresetNumber>{{0, 0}, {kDrumBank, 0}}));
    EXPECT_EQ(SamplesNamed(*silence), 0u);
    EXPECT_TRUE(silence->presets.empty());
  }
}

namespace {

// A small SoundFont: one preset of one instrument of one sample, laid out
// as the format has it; `damage` changes its bytes before it is written.
std::string SmallSoundSet() {
  const auto word = [](unsigned v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  const auto dword = [&](unsigned v) { return word(v & 0xFFFF) + word(v >> 16); };
  const auto chunk = [&](const std::string& id, const std::string& data) {
    return id + dword(static_cast<unsigned>(data.size())) + data;
  };
  const auto name = [](const std::string& text) {
    return text + std::string(20 - text.size(), '\0');
  };
  const std::string info = chunk("ifil", word(2) + word(1));
  const std::string samples = std::string(2 * (100 + 46), '\0');
  const std::string phdr = name("preset") + word(0) + word(0) + word(0) + dword(0) + dword(0) +
                           dword(0) + name("EOP") + word(0) + word(0) + word(1) + dword(0) +
                           dword(0) + dword(0);
  const std::string pbag = word(0) + word(0) + word(1) + word(0);
  const std::string pmod = std::string(10, '\0');
  const std::string pgen = word(41) + word(0) + std::string(4, '\0');
  const std::string inst = name("instrument") + word(0) + name("EOI") + word(1);
  const std::string ibag = word(0) + word(0) + word(1) + word(0);
  const std::string imod = std::string(10, '\0');
  const std::string igen = word(53) + word(0) + std::string(4, '\0');
  const std::string shdr = name("sample") + dword(0) + dword(100) + dword(10) + dword(90) +
                           dword(44100) + std::string{60, 0} + word(0) + word(1) + name("EOS") +
                           std::string(26, '\0');
  const std::string body =
      "sfbk" + chunk("LIST", "INFO" + info) + chunk("LIST", "sdta" + chunk("smpl", samples)) +
      chunk("LIST", "pdta" + chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) +
                        chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                        chunk("imod", imod) + chunk("igen", igen) + chunk("shdr", shdr));
  return chunk("RIFF", body);
}

}  // namespace

TEST(CutSoundSet, RefusesFilesNotLaidOutAsASoundFont) {
  test::TempDir dir;
  const std::string good = SmallSoundSet();
  const std::size_t pdta = good.find("pdta");
  const std::size_t pbag = good.find("pbag");
  struct Damage {
    const char* name;
    std::function<std::string(std::string)> apply;
    bool refused;
  };
  const std::vector<Damage> damages = {
      {"none", [](std::string s) { return s; }, false},
      {"not RIFF", [](std::string s) { return s.replace(0, 4, "RIFX"); }, true},
      {"cut short", [](std::string s) { return s.substr(0, s.size() - 10); }, true},
      {"the lists out of order", [&](std::string s) { return s.replace(pdta, 4, "sdta"); }, true},
      {"a table missing", [&](std::string s) { return s.replace(pbag, 4, "pbaX"); }, true},
      {"a preset's zones past its table",
       [&](std::string s) { return s.replace(good.find("EOP") + 24, 2, std::string("\x09\0", 2)); },
       true},
      {"an instrument it does not have",
       [&](std::string s) {
         return s.replace(good.find("pgen") + 10, 2, std::string("\x05\0", 2));
       },
       true},
      {"a sample it does not have",
       [&](std::string s) {
         return s.replace(good.find("igen") + 10, 2, std::string("\x05\0", 2));
       },
       true},
  };
  const std::vector<MidiEvent> note = {{0, 0x90, 60, 100}};
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string path = dir.Path("set.sf2");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damage.apply(good);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    os::Expected<SoundSetPart> part = CutSoundSet(descriptor, note);
    ::close(descriptor);
    EXPECT_EQ(!part, damage.refused);
    if (part) {
      EXPECT_EQ(part->presets, (std::vector<PresetNumber>{{0, 0}}));
      EXPECT_EQ(SamplesNamed(*part), 1u);
      EXPECT_EQ(part->Size(), good.size());
    } else {
      EXPECT_NE(part.Error().reason.find("the sound set is not laid out as expected"),
                std::string::npos);
    }
    std::remove(path.c_str());
  }
}
