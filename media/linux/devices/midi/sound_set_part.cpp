#include "sound_set_part.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace media {
namespace {

// Generator numbers of the SoundFont 2.01 format.
constexpr unsigned kKeyRange = 43;
constexpr unsigned kVelocityRange = 44;
constexpr unsigned kInstrument = 41;
constexpr unsigned kSampleId = 53;

unsigned Word(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<unsigned>(bytes[at]) | static_cast<unsigned>(bytes[at + 1]) << 8;
}

std::uint32_t Double(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Word(bytes, at)) |
         static_cast<std::uint32_t>(Word(bytes, at + 2)) << 16;
}

void PutWord(std::vector<unsigned char>& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutDouble(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

bool IsId(std::span<const unsigned char> bytes, std::size_t at, std::string_view id) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, id.data(), 4) == 0;
}

bool ReadAt(int descriptor, std::uint64_t offset, std::span<unsigned char> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t read =
        ::pread(descriptor, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (read <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(read);
  }
  return true;
}

// One of the nine tables of the pdta chunk: its records, terminal one
// included.
struct Table {
  std::span<const unsigned char> bytes;
  std::size_t record = 0;

  std::size_t Count() const { return bytes.size() / record; }
  std::span<const unsigned char> Record(std::size_t index) const {
    return bytes.subspan(index * record, record);
  }
};

struct Hydra {
  Table presets, preset_bags, preset_modulators, preset_generators, instruments, instrument_bags,
      instrument_modulators, instrument_generators, samples;
};

// The tables in the order and with the record sizes FluidSynth requires.
std::optional<Hydra> ReadHydra(std::span<const unsigned char> pdta) {
  static constexpr std::pair<std::string_view, std::size_t> kTables[] = {
      {"phdr", 38}, {"pbag", 4},  {"pmod", 10}, {"pgen", 4}, {"inst", 22},
      {"ibag", 4},  {"imod", 10}, {"igen", 4},  {"shdr", 46}};
  Table tables[9];
  std::size_t at = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    if (at + 8 > pdta.size() || !IsId(pdta, at, kTables[i].first)) {
      return std::nullopt;
    }
    const std::size_t size = Double(pdta, at + 4);
    if (size % kTables[i].second != 0 || size < kTables[i].second || size > pdta.size() - at - 8) {
      return std::nullopt;
    }
    tables[i] = Table{pdta.subspan(at + 8, size), kTables[i].second};
    at += 8 + size;
  }
  return Hydra{tables[0], tables[1], tables[2], tables[3], tables[4],
               tables[5], tables[6], tables[7], tables[8]};
}

// A zone as FluidSynth reads it: a key range only as its first generator,
// a velocity range only as its first or after the key range, and the
// instrument (or sample) as its last generator, which ends it.
struct Zone {
  unsigned key_low = 0, key_high = 127, velocity_low = 0, velocity_high = 127;
  std::optional<unsigned> target;
  std::size_t first_generator = 0;
  std::size_t end_generator = 0;  // past the target, or the zone's end

  bool Sounds(const MidiNote& note) const {
    return key_low <= note.key && note.key <= key_high && velocity_low <= note.velocity &&
           note.velocity <= velocity_high;
  }
};

Zone ReadZone(const Table& generators, std::size_t first, std::size_t end, unsigned target_id) {
  Zone zone;
  zone.first_generator = first;
  zone.end_generator = end;
  int level = 0;
  for (std::size_t index = first; index < end; ++index) {
    const auto generator = generators.Record(index);
    const unsigned id = Word(generator, 0);
    if (id == kKeyRange) {
      if (level == 0) {
        level = 1;
        zone.key_low = generator[2];
        zone.key_high = generator[3];
      }
    } else if (id == kVelocityRange) {
      if (level <= 1) {
        level = 2;
        zone.velocity_low = generator[2];
        zone.velocity_high = generator[3];
      }
    } else if (id == target_id) {
      zone.target = Word(generator, 2);
      zone.end_generator = index + 1;
      break;
    } else {
      level = 2;
    }
  }
  return zone;
}

// Where a record keeps the index of its first item: a preset its first
// zone's, an instrument its first zone's, a zone its first generator's and
// its first modulator's.
enum class Field : std::size_t {
  kPresetZone = 24,
  kInstrumentZone = 20,
  kGenerator = 0,
  kModulator = 2
};

// The items of record `index` of `table`, from its index and the next
// record's; nullopt unless they lie within `items`, short of its terminal
// record.
std::optional<std::pair<std::size_t, std::size_t>> Range(const Table& table, std::size_t index,
                                                         Field field, const Table& items) {
  const std::size_t first = Word(table.Record(index), static_cast<std::size_t>(field));
  const std::size_t end = Word(table.Record(index + 1), static_cast<std::size_t>(field));
  if (first > end || end > items.Count() - 1) {
    return std::nullopt;
  }
  return std::make_pair(first, end);
}

// One level of the tables: the presets and their zones, which name
// instruments, or the instruments and theirs, which name samples.
struct Level {
  const Table& headers;
  Field first_zone;
  const Table& bags;
  const Table& modulators;
  const Table& generators;
  unsigned target_id;
  std::size_t targets;  // how many there are of what its zones name
};

// Zones kept, each with the index of its bag.
using KeptZones = std::vector<std::pair<std::size_t, Zone>>;

// The zones of header `index` that sound some of `notes`: its global zone
// (only a first zone is one: FluidSynth drops any other) and each zone
// whose ranges hold one of the notes, which go to `reached` under the
// zone's target. nullopt when a zone or a target lies outside its table.
std::optional<KeptZones> ZonesPlaying(const Level& level, std::size_t index,
                                      const std::set<MidiNote>& notes,
                                      std::map<unsigned, std::set<MidiNote>>& reached) {
  const auto bags = Range(level.headers, index, level.first_zone, level.bags);
  if (!bags) {
    return std::nullopt;
  }
  KeptZones zones;
  for (std::size_t bag = bags->first; bag < bags->second; ++bag) {
    const auto generators = Range(level.bags, bag, Field::kGenerator, level.generators);
    const auto modulators = Range(level.bags, bag, Field::kModulator, level.modulators);
    if (!generators || !modulators) {
      return std::nullopt;
    }
    const Zone zone =
        ReadZone(level.generators, generators->first, generators->second, level.target_id);
    if (!zone.target) {
      if (bag == bags->first) {
        zones.emplace_back(bag, zone);
      }
      continue;
    }
    if (*zone.target >= level.targets) {
      return std::nullopt;
    }
    bool sounds = false;
    for (const MidiNote& note : notes) {
      if (zone.Sounds(note)) {
        reached[*zone.target].insert(note);
        sounds = true;
      }
    }
    if (sounds) {
      zones.emplace_back(bag, zone);
    }
  }
  return zones;
}

// The tables being written, each record appended as it is kept.
struct Output {
  std::vector<unsigned char> headers, bags, modulators, generators;

  static void Append(std::vector<unsigned char>& to, std::span<const unsigned char> record) {
    to.insert(to.end(), record.begin(), record.end());
  }
};

// Copies the zones kept of one preset or instrument (`zones`, each with
// its bag index in `bags`) into `out`, the target of each renumbered by
// `renumber`.
void WriteZones(const KeptZones& zones, const Table& bags, const Table& modulators,
                const Table& generators, const std::map<unsigned, unsigned>& renumber,
                Output& out) {
  for (const auto& [bag, zone] : zones) {
    std::vector<unsigned char> record(4);
    PutWord(record, 0, static_cast<unsigned>(out.generators.size() / 4));
    PutWord(record, 2, static_cast<unsigned>(out.modulators.size() / 10));
    Output::Append(out.bags, record);
    for (std::size_t index = zone.first_generator; index < zone.end_generator; ++index) {
      std::vector<unsigned char> generator(generators.Record(index).begin(),
                                           generators.Record(index).end());
      if (zone.target && index + 1 == zone.end_generator) {
        PutWord(generator, 2, renumber.at(*zone.target));
      }
      Output::Append(out.generators, generator);
    }
    const std::size_t first_modulator = Word(bags.Record(bag), 2);
    const std::size_t end_modulator = Word(bags.Record(bag + 1), 2);
    for (std::size_t index = first_modulator; index < end_modulator; ++index) {
      Output::Append(out.modulators, modulators.Record(index));
    }
  }
}

// The new tables of a level: its kept headers, each with its kept zones
// (their targets renumbered by `renumber`), then the terminal records: the
// header's own (its name kept, its index renewed) and empty ones for the
// others.
Output WriteLevel(const Level& level, const std::vector<std::pair<std::size_t, KeptZones>>& kept,
                  const std::map<unsigned, unsigned>& renumber) {
  Output out;
  const auto write_header = [&](std::size_t index) {
    std::vector<unsigned char> record(level.headers.Record(index).begin(),
                                      level.headers.Record(index).end());
    PutWord(record, static_cast<std::size_t>(level.first_zone),
            static_cast<unsigned>(out.bags.size() / 4));
    Output::Append(out.headers, record);
  };
  for (const auto& [index, zones] : kept) {
    write_header(index);
    WriteZones(zones, level.bags, level.modulators, level.generators, renumber, out);
  }
  write_header(level.headers.Count() - 1);
  std::vector<unsigned char> bag(4);
  PutWord(bag, 0, static_cast<unsigned>(out.generators.size() / 4));
  PutWord(bag, 2, static_cast<unsigned>(out.modulators.size() / 10));
  Output::Append(out.bags, bag);
  out.modulators.resize(out.modulators.size() + 10, 0);
  out.generators.resize(out.generators.size() + 4, 0);
  return out;
}

void AppendChunk(std::vector<unsigned char>& to, std::string_view id,
                 const std::vector<unsigned char>& data) {
  to.insert(to.end(), id.begin(), id.end());
  unsigned char size[4];
  PutDouble(size, static_cast<std::uint32_t>(data.size()));
  to.insert(to.end(), size, size + 4);
  to.insert(to.end(), data.begin(), data.end());
}

os::Failure Unlike(const char* what) {
  return os::Failure{std::string("the sound set is not laid out as expected: ") + what};
}

}  // namespace

os::Expected<SoundSetPart> CutSoundSet(int descriptor, std::span<const MidiEvent> events) {
  // The RIFF header and the three LIST chunks where FluidSynth looks for
  // them: one after the other, with no padding.
  const off_t file_size = ::lseek(descriptor, 0, SEEK_END);
  unsigned char riff[12];
  if (file_size < 12 || !ReadAt(descriptor, 0, riff) || !IsId(riff, 0, "RIFF") ||
      !IsId(riff, 8, "sfbk") || Double(riff, 4) != static_cast<std::uint64_t>(file_size) - 8) {
    return Unlike("no RIFF sfbk file of its own size");
  }
  std::uint64_t at = 12;
  for (const std::string_view list : {"INFO", "sdta"}) {
    unsigned char chunk[12];
    if (at + 12 > static_cast<std::uint64_t>(file_size) || !ReadAt(descriptor, at, chunk) ||
        !IsId(chunk, 0, "LIST") || !IsId(chunk, 8, list)) {
      return Unlike("no INFO and sdta lists");
    }
    at += 8 + Double(chunk, 4);
  }
  unsigned char chunk[12];
  if (at + 12 > static_cast<std::uint64_t>(file_size) || !ReadAt(descriptor, at, chunk) ||
      !IsId(chunk, 0, "LIST") || !IsId(chunk, 8, "pdta") || Double(chunk, 4) < 4 ||
      at + 8 + Double(chunk, 4) > static_cast<std::uint64_t>(file_size)) {
    return Unlike("no pdta list after the samples");
  }
  std::vector<unsigned char> pdta(Double(chunk, 4) - 4);
  if (!ReadAt(descriptor, at + 12, pdta)) {
    return Unlike("its preset tables could not be read");
  }
  const std::optional<Hydra> hydra = ReadHydra(pdta);
  if (!hydra) {
    return Unlike("its preset tables are damaged");
  }
  const std::size_t preset_count = hydra->presets.Count() - 1;
  const std::size_t instrument_count = hydra->instruments.Count() - 1;
  const std::size_t sample_count = hydra->samples.Count() - 1;
  const auto number_of = [&](std::size_t preset) {
    const auto record = hydra->presets.Record(preset);
    return PresetNumber{static_cast<int>(Word(record, 22)), static_cast<int>(Word(record, 20))};
  };

  const std::map<PresetNumber, std::vector<MidiNote>> notes =
      NotesByPreset(events, [&](PresetNumber wanted) {
        for (std::size_t preset = 0; preset < preset_count; ++preset) {
          if (number_of(preset) == wanted) {
            return true;
          }
        }
        return false;
      });

  // The presets' zones that the notes sound, and the notes each instrument
  // gets through them; then the instruments' zones those notes sound, and
  // their samples.
  const Level presets_level{hydra->presets,           Field::kPresetZone,       hydra->preset_bags,
                            hydra->preset_modulators, hydra->preset_generators, kInstrument,
                            instrument_count};
  const Level instruments_level{hydra->instruments,
                                Field::kInstrumentZone,
                                hydra->instrument_bags,
                                hydra->instrument_modulators,
                                hydra->instrument_generators,
                                kSampleId,
                                sample_count};
  std::vector<std::pair<std::size_t, KeptZones>> kept_presets;
  std::map<unsigned, std::set<MidiNote>> instrument_notes;
  for (std::size_t preset = 0; preset < preset_count; ++preset) {
    const auto found = notes.find(number_of(preset));
    if (found == notes.end()) {
      continue;
    }
    const std::set<MidiNote> played(found->second.begin(), found->second.end());
    std::optional<KeptZones> zones = ZonesPlaying(presets_level, preset, played, instrument_notes);
    if (!zones) {
      return Unlike("a preset's zones or instruments lie outside their tables");
    }
    kept_presets.emplace_back(preset, std::move(*zones));
  }
  std::vector<std::pair<std::size_t, KeptZones>> kept_instruments;
  std::map<unsigned, std::set<MidiNote>> sample_notes;
  for (const auto& [instrument, played] : instrument_notes) {
    std::optional<KeptZones> zones =
        ZonesPlaying(instruments_level, instrument, played, sample_notes);
    if (!zones) {
      return Unlike("an instrument's zones or samples lie outside their tables");
    }
    kept_instruments.emplace_back(instrument, std::move(*zones));
  }

  // The new tables: what is kept, in its order, renumbered.
  std::map<unsigned, unsigned> instrument_number, sample_number;
  for (const auto& kept : kept_instruments) {
    instrument_number.emplace(static_cast<unsigned>(kept.first),
                              static_cast<unsigned>(instrument_number.size()));
  }
  for (const auto& kept : sample_notes) {
    sample_number.emplace(kept.first, static_cast<unsigned>(sample_number.size()));
  }
  SoundSetPart part;
  for (const auto& kept : kept_presets) {
    if (std::find(part.presets.begin(), part.presets.end(), number_of(kept.first)) ==
        part.presets.end()) {
      part.presets.push_back(number_of(kept.first));
    }
  }
  const Output presets = WriteLevel(presets_level, kept_presets, instrument_number);
  const Output instruments = WriteLevel(instruments_level, kept_instruments, sample_number);
  std::vector<unsigned char> samples;
  for (const auto& kept : sample_notes) {
    Output::Append(samples, hydra->samples.Record(kept.first));
  }
  Output::Append(samples, hydra->samples.Record(sample_count));

  std::vector<unsigned char> tables;
  AppendChunk(tables, "phdr", presets.headers);
  AppendChunk(tables, "pbag", presets.bags);
  AppendChunk(tables, "pmod", presets.modulators);
  AppendChunk(tables, "pgen", presets.generators);
  AppendChunk(tables, "inst", instruments.headers);
  AppendChunk(tables, "ibag", instruments.bags);
  AppendChunk(tables, "imod", instruments.modulators);
  AppendChunk(tables, "igen", instruments.generators);
  AppendChunk(tables, "shdr", samples);
  const std::string_view list_type = "pdta";
  std::vector<unsigned char> list(list_type.begin(), list_type.end());
  list.insert(list.end(), tables.begin(), tables.end());
  AppendChunk(part.hydra, "LIST", list);

  part.kept_end = at;
  std::memcpy(part.header.data(), riff, 12);
  PutDouble(part.header.data() + 4, static_cast<std::uint32_t>(part.Size() - 8));
  return part;
}

}  // namespace media
