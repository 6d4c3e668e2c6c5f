/*
 * Presents a cut sound set to FluidSynth as if it were one file, though its bytes come from memory
 * and from the whole set's descriptor. The constructor registers the part under a unique name, and
 * FluidSynth's default loader, given the callbacks here, finds it by that name and reads it
 * through a Handle. LoadSoundSetPart runs the sequence: cut, register, add the loader, load, pin.
 * The mutex guards only the table of names.
 */
#include "served_sound_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "fluidsynth_library.h"

namespace media {

// Shared as const and read with pread, which leaves the descriptor's own position alone, so
// several handles can read one part without a lock.
struct ServedSoundSet::Served {
  int descriptor;
  SoundSetPart part;

  Served(int file, SoundSetPart cut) : descriptor(file), part(std::move(cut)) {}
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  ~Served() { ::close(descriptor); }

  // Reads the part's bytes at `offset`: the header, the set's own bytes, the
  // new tables.
  bool Read(std::uint64_t offset, unsigned char* into, std::size_t size) const {
    // Each pass serves one region, and a request may span several. With kept_end at 1000, 20 bytes
    // at offset 990 come as 10 from the file and 10 from the start of `hydra`. Kept bytes have the
    // same offsets as in the whole set.
    while (size > 0) {
      std::size_t piece = 0;
      if (offset < part.header.size()) {
        piece = std::min<std::uint64_t>(size, part.header.size() - offset);
        std::memcpy(into, part.header.data() + offset, piece);
      } else if (offset < part.kept_end) {
        const ssize_t read =
            ::pread(descriptor, into, std::min<std::uint64_t>(size, part.kept_end - offset),
                    static_cast<off_t>(offset));
        if (read <= 0) {
          return false;
        }
        piece = static_cast<std::size_t>(read);
      } else if (offset < part.Size()) {
        piece = std::min<std::uint64_t>(size, part.Size() - offset);
        std::memcpy(into, part.hydra.data() + (offset - part.kept_end), piece);
      } else {
        return false;
      }
      offset += piece;
      into += piece;
      size -= piece;
    }
    return true;
  }
};

namespace {

std::mutex served_mutex;
// Weak, so that being listed here doesn't keep a part's descriptor and tables alive.
std::map<std::string, std::weak_ptr<const ServedSoundSet::Served>> served_by_name;

// What FluidSynth holds while it reads a served part.
struct Handle {
  // Shared ownership: the descriptor stays open until the last handle closes, even if the
  // ServedSoundSet goes first.
  std::shared_ptr<const ServedSoundSet::Served> served;
  std::uint64_t position = 0;
};

// A name of its own for every part: two synthesizers may have parts of the
// same set at once (the one readied for a song and one for the song the
// file holds by the time it is opened).
std::string NameOfPart(const std::string& set_name) {
  static std::atomic<unsigned> made{0};
  return set_name + "#part" + std::to_string(++made);
}

void* Open(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  const std::lock_guard lock(served_mutex);
  const auto found = served_by_name.find(name);
  // Null for a name that isn't served, such as the path of a whole set.
  std::shared_ptr<const ServedSoundSet::Served> served =
      found != served_by_name.end() ? found->second.lock() : nullptr;
  return served ? new Handle{std::move(served)} : nullptr;
}

int Read(void* buffer, fluid_long_long_t count, void* opened) {
  auto* handle = static_cast<Handle*>(opened);
  if (count < 0) {
    return FLUID_FAILED;
  }
  // All or nothing: a read that runs past the end fails rather than coming back short, and the
  // position then stays where it was.
  if (!handle->served->Read(handle->position, static_cast<unsigned char*>(buffer),
                            static_cast<std::size_t>(count))) {
    return FLUID_FAILED;
  }
  handle->position += static_cast<std::uint64_t>(count);
  return FLUID_OK;
}

int Seek(void* opened, fluid_long_long_t offset, int origin) {
  auto* handle = static_cast<Handle*>(opened);
  const auto size = static_cast<fluid_long_long_t>(handle->served->part.Size());
  // An unknown origin becomes -1 and is refused below. Seeking exactly to the end is allowed: in a
  // part of 1000 bytes, SEEK_END with -4 gives 996.
  const fluid_long_long_t base = origin == SEEK_SET ? 0
                                 : origin == SEEK_CUR
                                     ? static_cast<fluid_long_long_t>(handle->position)
                                 : origin == SEEK_END ? size
                                                      : -1;
  if (base < 0 || base + offset < 0 || base + offset > size) {
    return FLUID_FAILED;
  }
  handle->position = static_cast<std::uint64_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t Tell(void* opened) {
  return static_cast<fluid_long_long_t>(static_cast<Handle*>(opened)->position);
}

int Close(void* opened) {
  delete static_cast<Handle*>(opened);
  return FLUID_OK;
}

}  // namespace

ServedSoundSet::ServedSoundSet(int descriptor, SoundSetPart part, const std::string& set_name)
    : name_(NameOfPart(set_name)),
      served_(std::make_shared<const Served>(descriptor, std::move(part))) {
  const std::lock_guard lock(served_mutex);
  served_by_name[name_] = served_;
}

ServedSoundSet::~ServedSoundSet() {
  const std::lock_guard lock(served_mutex);
  served_by_name.erase(name_);
}

const std::vector<PresetNumber>& ServedSoundSet::Presets() const {
  return served_->part.presets;
}

std::unique_ptr<ServedSoundSet> LoadSoundSetPart(fluid_synth_t* synth, fluid_settings_t* settings,
                                                 const std::string& set_path,
                                                 std::span<const MidiEvent> events) {
  const int descriptor = ::open(set_path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return nullptr;
  }
  os::Expected<SoundSetPart> part = CutSoundSet(descriptor, events);
  if (!part) {
    ::close(descriptor);
    return nullptr;
  }
  // The descriptor belongs to `served` from here on, so the later returns close it through the
  // destructor; only a failed cut closes it by hand.
  auto served = std::make_unique<ServedSoundSet>(descriptor, std::move(*part), set_path);
  fluid_sfloader_t* loader = fluidsynth::api.new_fluid_defsfloader(settings);
  if (loader == nullptr) {
    return nullptr;
  }
  fluidsynth::api.fluid_sfloader_set_callbacks(loader, Open, Read, Seek, Tell, Close);
  // Must come before the load, as the part's name is no file on disk and only these callbacks can
  // open it. The synthesizer owns the loader from here and frees it.
  fluidsynth::api.fluid_synth_add_sfloader(synth, loader);
  served->id_ = fluidsynth::api.fluid_synth_sfload(synth, served->Name().c_str(), 1);
  if (served->id_ == FLUID_FAILED) {
    return nullptr;
  }
  // Its samples now, while the start-up timer counts, rather than as the
  // song selects its presets.
  for (const PresetNumber& preset : served->Presets()) {
    fluidsynth::api.fluid_synth_pin_preset(synth, served->id_, preset.first, preset.second);
  }
  return served;
}

}  // namespace media
