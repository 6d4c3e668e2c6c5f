#include "midi_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "fluidsynth_library.h"
#include "served_sound_set.h"

namespace media {
namespace {

// A file larger than this is no song a synthesizer plays in an hour.
constexpr off_t kLargestFile = 64 << 20;

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

os::Failure Refusal(MediaError code, std::string text) {
  return os::Failure{std::move(text), static_cast<int>(code)};
}

// A missing file and one without read permission both give false, so the search simply moves on to
// the next candidate.
bool Readable(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

const std::vector<std::string>& SoundSetCandidates() {
  static const std::vector<std::string> candidates = {
      "/usr/share/sounds/sf2/default-GM.sf2",        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",          "/usr/share/sounds/sf3/default-GM.sf3",
      "/usr/share/sounds/sf3/MuseScore_General.sf3", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"};
  return candidates;
}

struct MidiStream::Synthesizer {
  // The part of the sound set the synthesizer reads; after it in the
  // teardown, as FluidSynth may read it until the end.
  std::unique_ptr<ServedSoundSet> served;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  // The events of the song the part was cut for.
  std::vector<MidiEvent> events;

  Synthesizer() = default;
  Synthesizer(const Synthesizer&) = delete;
  Synthesizer& operator=(const Synthesizer&) = delete;
  ~Synthesizer() {
    // The synthesizer goes before the settings it was created from.
    if (synth != nullptr) {
      fluidsynth::api.delete_fluid_synth(synth);
    }
    if (settings != nullptr) {
      fluidsynth::api.delete_fluid_settings(settings);
    }
  }

  // The library, a synthesizer and, of the first sound set found, the part
  // that `song` plays (the whole set when the set can't be cut); why not.
  static os::Expected<std::unique_ptr<Synthesizer>> Create(const MidiSong& song) {
    if (const os::Status& loaded = LoadFluidsynth(); !loaded) {
      return os::Failure{"the synthesizer is missing (the libfluidsynth3 package brings it): " +
                         loaded.Error().reason};
    }
    const auto found =
        std::find_if(SoundSetCandidates().begin(), SoundSetCandidates().end(), Readable);
    if (found == SoundSetCandidates().end()) {
      return os::Failure{
          "no General MIDI sound set is installed (the fluid-soundfont-gm package brings one)"};
    }
    auto made = std::make_unique<Synthesizer>();
    made->events = song.events;
    made->settings = fluidsynth::api.new_fluid_settings();
    if (made->settings == nullptr) {
      return os::Failure{"the synthesizer could not be set up"};
    }
    fluidsynth::api.fluid_settings_setnum(made->settings, "synth.sample-rate", kMidiRate);
    // Only the presets selected have their samples read in.
    fluidsynth::api.fluid_settings_setint(made->settings, "synth.dynamic-sample-loading", 1);
    // Never locked into memory: a sound set is tens of megabytes.
    fluidsynth::api.fluid_settings_setint(made->settings, "synth.lock-memory", 0);
    fluidsynth::api.fluid_settings_setint(made->settings, "synth.threadsafe-api", 0);
    made->synth = fluidsynth::api.new_fluid_synth(made->settings);
    if (made->synth == nullptr) {
      return os::Failure{"the synthesizer could not be created: " + TakeFluidsynthMessage()};
    }
    TakeFluidsynthMessage();
    made->served = LoadSoundSetPart(made->synth, made->settings, *found, song.events);
    int loaded = made->served ? made->served->Id() : FLUID_FAILED;
    if (loaded == FLUID_FAILED) {
      loaded = fluidsynth::api.fluid_synth_sfload(made->synth, found->c_str(), 1);
    }
    if (loaded == FLUID_FAILED) {
      std::string reason = TakeFluidsynthMessage();
      return os::Failure{"the sound set " + *found + " could not be loaded" +
                         (reason.empty() ? "" : ": " + reason)};
    }
    TakeFluidsynthMessage();
    return made;
  }
};

namespace {

// The synthesizer readied while the start-up timer counted, until a MIDI
// file takes it; or why it could not be.
std::optional<os::Expected<std::unique_ptr<MidiStream::Synthesizer>>> prepared;

// The song in the file at `path`, read whole; or the refusal.
os::Expected<MidiSong> ReadSongFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return Refusal(kMediaCannotOpenFile,
                   "Cannot open " + Quoted(path) + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Refusal(kMediaNotRegularFile,
                   "Cannot play " + Quoted(path) + ": it is not a regular file");
  }
  if (status.st_size > kLargestFile) {
    ::close(descriptor);
    return Refusal(kMediaCannotDecode,
                   "Cannot play " + Quoted(path) + ": it is too large for a MIDI file");
  }
  // The first bytes first: a file of another kind is not read whole.
  unsigned char head[12] = {};
  const ssize_t head_size = ::pread(descriptor, head, sizeof head, 0);
  if (!IsMidiHead({head, head_size > 0 ? static_cast<std::size_t>(head_size) : 0})) {
    ::close(descriptor);
    return Refusal(kMediaCannotDecode, "Cannot play " + Quoted(path) + ": it is not a MIDI file");
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read =
        ::pread(descriptor, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (read <= 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  ::close(descriptor);
  bytes.resize(got);

  os::Expected<MidiSong> song = ReadMidiSong(bytes);
  if (!song) {
    return Refusal(kMediaCannotDecode, "Cannot play " + Quoted(path) + ": " + song.Error().reason);
  }
  return song;
}

}  // namespace

void PrepareMidi(const std::string& path) {
  if (prepared) {
    return;
  }
  // A damaged file is refused at the tick without the synthesizer.
  if (os::Expected<MidiSong> song = ReadSongFile(path)) {
    prepared.emplace(MidiStream::Synthesizer::Create(*song));
  }
}

StreamOpening MidiStream::Open(const std::string& path) {
  os::Expected<MidiSong> song = ReadSongFile(path);
  if (!song) {
    return song.Error();
  }
  // The synthesizer readied for this song, unless the file has changed
  // since; read first, so that a damaged file is refused without loading
  // the synthesizer.
  std::optional<os::Expected<std::unique_ptr<Synthesizer>>> readied = std::move(prepared);
  prepared.reset();
  if (!readied || (*readied && (**readied)->events != song->events)) {
    readied.reset();
    readied.emplace(Synthesizer::Create(*song));
  }
  os::Expected<std::unique_ptr<Synthesizer>> synthesizer = std::move(*readied);
  if (!synthesizer) {
    return Refusal(kMediaCannotDecode,
                   "Cannot play " + Quoted(path) + ": " + synthesizer.Error().reason);
  }
  return std::unique_ptr<DecodedStream>(new MidiStream(std::move(*synthesizer), std::move(*song)));
}

// The length is fixed here: a song ending at 10 s gives (10 + 1.5) * 48000 = 552,000 frames. It
// reads song_, not the parameter, which has been moved from by then; this relies on song_ being
// declared before frames_.
MidiStream::MidiStream(std::unique_ptr<Synthesizer> synthesizer, MidiSong song)
    : synthesizer_(std::move(synthesizer)),
      song_(std::move(song)),
      frames_(std::llround((song_.end_seconds + kMidiReleaseSeconds) * kMidiRate)) {}

// Defined here because Synthesizer is a complete type only in this file, and unique_ptr needs that
// to delete it.
MidiStream::~MidiStream() = default;

StreamFormat MidiStream::Format() const {
  return {SampleType::Float32, 2, kMidiRate, {}};
}

void SendMidiEvent(fluid_synth_t* synth, const MidiEvent& event) {
  const int channel = event.status & 0x0F;
  switch (event.status & 0xF0) {
    case 0x80:
      fluidsynth::api.fluid_synth_noteoff(synth, channel, event.data1);
      break;
    case 0x90:
      if (event.data2 == 0) {
        fluidsynth::api.fluid_synth_noteoff(synth, channel, event.data1);
      } else {
        fluidsynth::api.fluid_synth_noteon(synth, channel, event.data1, event.data2);
      }
      break;
    case 0xA0:
      fluidsynth::api.fluid_synth_key_pressure(synth, channel, event.data1, event.data2);
      break;
    case 0xB0:
      fluidsynth::api.fluid_synth_cc(synth, channel, event.data1, event.data2);
      break;
    case 0xC0:
      fluidsynth::api.fluid_synth_program_change(synth, channel, event.data1);
      break;
    case 0xD0:
      fluidsynth::api.fluid_synth_channel_pressure(synth, channel, event.data1);
      break;
    case 0xE0:
      fluidsynth::api.fluid_synth_pitch_bend(synth, channel, event.data2 << 7 | event.data1);
      break;
    default:
      break;
  }
}

std::size_t MidiStream::ReadFrames(void* destination, std::size_t frames) {
  auto* out = static_cast<float*>(destination);
  std::int64_t at = rendered_.load();
  const std::int64_t end = std::min<std::int64_t>(frames_, at + static_cast<std::int64_t>(frames));
  const std::int64_t first = at;
  while (at < end) {
    // The events whose time has come, then the frames up to the next one.
    std::int64_t until = end;
    while (next_event_ < song_.events.size()) {
      const auto due =
          static_cast<std::int64_t>(std::llround(song_.events[next_event_].seconds * kMidiRate));
      if (due > at) {
        until = std::min(until, due);
        break;
      }
      SendMidiEvent(synthesizer_->synth, song_.events[next_event_++]);
    }
    const auto count = static_cast<int>(until - at);
    float* part = out + 2 * (at - first);
    fluidsynth::api.fluid_synth_write_float(synthesizer_->synth, count, part, 0, 2, part, 1, 2);
    at = until;
  }
  // The last of the release fades out, so that the end is smooth whatever
  // still sounds.
  const auto fade = static_cast<std::int64_t>(kMidiFadeSeconds * kMidiRate);
  for (std::int64_t frame = std::max(first, frames_ - fade); frame < end; ++frame) {
    const float gain = static_cast<float>(frames_ - frame - 1) / static_cast<float>(fade);
    out[2 * (frame - first)] *= gain;
    out[2 * (frame - first) + 1] *= gain;
  }
  rendered_.store(end);
  return static_cast<std::size_t>(end - first);
}

bool MidiStream::Rewind() {
  // Silences the notes and puts controllers and programs back to their defaults, so the replay
  // does not start with the state the song ended in. The sound set stays loaded.
  fluidsynth::api.fluid_synth_system_reset(synthesizer_->synth);
  next_event_ = 0;
  rendered_.store(0);
  return true;
}

}  // namespace media
