/*
 * Turns the bytes of a MIDI file into one list of channel messages timed in seconds. ReadMidiSong
 * strips a RIFF wrapping, checks the header, lets ReadTrack append each track's events in ticks to
 * a shared list, sorts that by tick and walks it once to turn ticks into seconds. Tempo changes
 * travel in the same list, so the walk meets them in time order, and they are left out of the
 * result. Big and Little32 check no bounds: callers must have done so.
 */
#include "midi_song.h"

#include <algorithm>
#include <cstring>

namespace media {
namespace {

constexpr std::uint32_t kDefaultTempoUs = 500000;  // 120 beats a minute

// The array type admits only four-letter tags with their terminator. Too few bytes count as a
// mismatch, so callers may probe short input.
bool Is(std::span<const unsigned char> bytes, std::size_t at, const char (&tag)[5]) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::uint32_t Big(std::span<const unsigned char> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  }
  return value;
}

std::uint32_t Little32(std::span<const unsigned char> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  }
  return value;
}

// An event as read from a track, before the tempo map is applied.
struct TickEvent {
  std::uint64_t tick;
  std::uint32_t order;      // for a stable merge: tracks in file order
  std::uint32_t tempo_us;   // a tempo change when non-zero
  std::uint8_t status, data1, data2;
};

os::Failure Damaged(std::string what) {
  return os::Failure{"the MIDI file " + std::move(what)};
}

// Reads one track's events into `events`; its end tick into `end`.
os::Status ReadTrack(std::span<const unsigned char> track, std::uint32_t& order,
                     std::vector<TickEvent>& events, std::uint64_t& end) {
  std::size_t at = 0;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  const auto cut = [] { return Damaged("is cut short inside a track"); };
  // Reads a variable-length number: seven bits a byte, highest first, with the top bit set on all
  // but the last. 0x81 0x48 gives 1 * 128 + 72 = 200. Fails at the track's end, or when a fourth
  // byte still asks for more.
  const auto read_number = [&](std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= track.size()) {
        return false;
      }
      const unsigned char byte = track[at++];
      value = value << 7 | (byte & 0x7F);
      if ((byte & 0x80) == 0) {
        return true;
      }
    }
    return false;
  };
  while (at < track.size()) {
    std::uint32_t delta = 0;
    if (!read_number(delta)) {
      return cut();
    }
    tick += delta;
    if (at >= track.size()) {
      return cut();
    }
    std::uint8_t status = track[at];
    // Running status: a data byte here reuses the last channel message's status. The position is
    // not advanced, so this same byte is then read as data1.
    if (status < 0x80) {
      if (running == 0) {
        return Damaged("has data where an event should begin");
      }
      status = running;
    } else {
      ++at;
    }
    if (status < 0xF0) {
      running = status;
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
      // messages two. The mask folds both into 0xC0: 0xD5 & 0xE0 is 0xC0.
      const std::size_t size = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (at + size > track.size()) {
        return cut();
      }
      const std::uint8_t data1 = track[at] & 0x7F;
      const std::uint8_t data2 = size == 2 ? track[at + 1] & 0x7F : 0;
      at += size;
      events.push_back({tick, order++, 0, status, data1, data2});
      continue;
    }
    // Meta and system exclusive events cancel running status, so a data byte straight after one is
    // refused as damage.
    running = 0;
    std::uint8_t type = 0;
    if (status == 0xFF) {
      if (at >= track.size()) {
        return cut();
      }
      type = track[at++];
    } else if (status != 0xF0 && status != 0xF7) {
      return Damaged("has an event the format does not know");
    }
    std::uint32_t length = 0;
    if (!read_number(length) || length > track.size() - at) {
      return cut();
    }
    if (status == 0xFF && type == 0x51 && length == 3) {
      const std::uint32_t tempo = Big(track, at, 3);
      // A tempo of zero is raised to 1 because zero in tempo_us marks a channel message. The bytes
      // 07 A1 20 give 500000.
      events.push_back({tick, order++, std::max<std::uint32_t>(tempo, 1), 0, 0, 0});
    }
    at += length;
    if (status == 0xFF && type == 0x2F) {
      break;  // the end of the track
    }
  }
  // The tick includes the delta before the end-of-track event, so silence after the last note
  // counts towards the song's length.
  end = std::max(end, tick);
  return os::Ok();
}

}  // namespace

bool IsMidiHead(std::span<const unsigned char> head) {
  return Is(head, 0, "MThd") || (Is(head, 0, "RIFF") && Is(head, 8, "RMID"));
}

os::Expected<MidiSong> ReadMidiSong(std::span<const unsigned char> file) {
  if (Is(file, 0, "RIFF") && Is(file, 8, "RMID")) {
    // The SMF is the RMID's "data" chunk.
    std::size_t at = 12;
    for (;;) {
      if (file.size() < at + 8) {
        return Damaged("has no MIDI data in its RIFF wrapping");
      }
      const std::uint32_t size = Little32(file, at + 4);
      if (Is(file, at, "data")) {
        if (size > file.size() - at - 8) {
          return Damaged("is cut short inside its RIFF wrapping");
        }
        file = file.subspan(at + 8, size);
        break;
      }
      if (size > file.size() - at - 8) {
        return Damaged("has no MIDI data in its RIFF wrapping");
      }
      // RIFF chunks are padded to an even size: one of 5 bytes takes 8 + 5 + 1 = 14. The check at
      // the top of the loop catches a pad byte that lies past the end.
      at += 8 + size + (size & 1);
    }
  }
  if (!Is(file, 0, "MThd")) {
    return os::Failure{"it is not a MIDI file"};
  }
  if (file.size() < 14) {
    return Damaged("is cut short in its header");
  }
  // The header may claim more than the six bytes read here; the tracks are looked for after its
  // full claimed size.
  const std::uint32_t header_size = Big(file, 4, 4);
  if (header_size < 6 || header_size > file.size() - 8) {
    return Damaged("is cut short in its header");
  }
  const std::uint32_t type = Big(file, 8, 2);
  const std::uint32_t division = Big(file, 12, 2);
  if (type > 2) {
    return Damaged("is of an unknown type (" + std::to_string(type) + ")");
  }
  // Seconds per tick, for SMPTE time; ticks per quarter note otherwise.
  double smpte_tick_seconds = 0;
  if (division & 0x8000) {
    // The high byte holds the frame rate negated, the low byte the ticks per frame: 0xE728 is 25
    // frames of 40 ticks, so a tick lasts 1 ms.
    const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    const int ticks = static_cast<int>(division & 0xFF);
    if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticks == 0) {
      return Damaged("has an invalid SMPTE time division");
    }
    smpte_tick_seconds = 1.0 / ((frames == 29 ? 29.97 : frames) * ticks);
  } else if (division == 0) {
    return Damaged("has no time division");
  }

  std::vector<TickEvent> events;
  std::uint32_t order = 0;
  std::uint64_t end_tick = 0;
  int tracks = 0;
  for (std::size_t at = 8 + header_size; at < file.size();) {
    if (file.size() - at < 8) {
      return Damaged("is cut short between its tracks");
    }
    const std::uint32_t size = Big(file, at + 4, 4);
    if (size > file.size() - at - 8) {
      return Damaged("has a track longer than the file");
    }
    // Chunks of other kinds are stepped over by their size.
    if (Is(file, at, "MTrk")) {
      ++tracks;
      if (os::Status read = ReadTrack(file.subspan(at + 8, size), order, events, end_tick);
          !read) {
        return read.Error();
      }
    }
    at += 8 + size;
  }
  if (tracks == 0) {
    return Damaged("has no tracks");
  }
  // Stability matters: events on the same tick keep their order within a track, and earlier tracks
  // go first, so a note-off written before a note-on stays before it.
  std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
    return a.tick < b.tick;
  });

  MidiSong song;
  double seconds = 0;
  std::uint64_t tick = 0;
  double tick_seconds = smpte_tick_seconds > 0 ? smpte_tick_seconds
                                               : kDefaultTempoUs / 1e6 / division;
  // Charges the ticks since the last event at the tempo in force until now, so it must run before
  // tick_seconds changes. With 480 ticks a quarter, 480 ticks at the default tempo and 480 more at
  // 250000 give 0.5 + 0.25 = 0.75 s. The subtraction is unsigned and relies on the sort.
  const auto advance = [&](std::uint64_t to) {
    seconds += static_cast<double>(to - tick) * tick_seconds;
    tick = to;
    return seconds <= kLongestSongSeconds;
  };
  const auto too_long = [] {
    return os::Failure{"the MIDI file's song is longer than an hour"};
  };
  for (const TickEvent& event : events) {
    if (!advance(event.tick)) {
      return too_long();
    }
    if (event.tempo_us != 0) {
      // SMPTE ticks have a fixed length, so tempo changes do not affect them.
      if (smpte_tick_seconds == 0) {
        tick_seconds = event.tempo_us / 1e6 / division;
      }
    } else {
      song.events.push_back({seconds, event.status, event.data1, event.data2});
    }
  }
  if (!advance(std::max(end_tick, tick))) {
    return too_long();
  }
  song.end_seconds = seconds;
  return song;
}

}  // namespace media
