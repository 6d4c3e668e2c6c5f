#include "sndfile_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace media {
namespace {

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

os::Failure Refusal(MediaError code, std::string text) {
  return os::Failure{std::move(text), static_cast<int>(code)};
}

// The mask leaves the encoding without the container. 8-bit and 16-bit PCM fit 16-bit samples
// without loss; the rest, such as 24-bit PCM or Vorbis, is read as float.
SampleType SampleTypeFor(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
      return SampleType::Int16;
    default:
      return SampleType::Float32;
  }
}

Speaker SpeakerFor(int position) {
  switch (position) {
    case SF_CHANNEL_MAP_MONO: return Speaker::Mono;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::FrontRight;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return Speaker::FrontCenter;
    case SF_CHANNEL_MAP_REAR_CENTER: return Speaker::BackCenter;
    case SF_CHANNEL_MAP_REAR_LEFT: return Speaker::BackLeft;
    case SF_CHANNEL_MAP_REAR_RIGHT: return Speaker::BackRight;
    case SF_CHANNEL_MAP_LFE: return Speaker::LowFrequency;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return Speaker::FrontLeftOfCenter;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return Speaker::FrontRightOfCenter;
    case SF_CHANNEL_MAP_SIDE_LEFT: return Speaker::SideLeft;
    case SF_CHANNEL_MAP_SIDE_RIGHT: return Speaker::SideRight;
    case SF_CHANNEL_MAP_TOP_CENTER: return Speaker::TopCenter;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return Speaker::TopFrontLeft;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return Speaker::TopFrontRight;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return Speaker::TopFrontCenter;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Speaker::TopBackLeft;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Speaker::TopBackRight;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Speaker::TopBackCenter;
    // A place with no counterpart still yields an entry, so the list keeps one per channel and
    // later channels do not shift.
    default: return Speaker::Aux;
  }
}

// The order of Vorbis and of Opus's mapping family 1 for 3 to 8 channels.
std::vector<Speaker> VorbisOrder(int channels) {
  using S = Speaker;
  switch (channels) {
    case 3: return {S::FrontLeft, S::FrontCenter, S::FrontRight};
    case 4: return {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight};
    case 5: return {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight};
    case 6:
      return {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight,
              S::LowFrequency};
    case 7:
      return {S::FrontLeft, S::FrontCenter, S::FrontRight, S::SideLeft, S::SideRight,
              S::BackCenter, S::LowFrequency};
    case 8:
      return {S::FrontLeft, S::FrontCenter, S::FrontRight, S::SideLeft, S::SideRight,
              S::BackLeft, S::BackRight, S::LowFrequency};
    // Empty, as for a file without a map: more than eight channels have no set order here.
    default: return {};
  }
}

// The big-endian number in `bytes`.
std::uint64_t BigEndian(const unsigned char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < count; ++at) {
    value = value << 8 | bytes[at];
  }
  return value;
}

// libsndfile (1.2) keeps an AIFF's or a CAF's channel map with as many
// places as its channel layout chunk names, and no more than the file was
// known to have channels when that chunk was read, while
// SFC_GET_CHANNEL_MAP_INFO copies one for each of the file's channels: from
// a layout that names fewer, or from an AIFF whose layout chunk comes before
// its COMM chunk (where FFmpeg writes it: the map is then empty), it reads
// past the map's end and gives whatever lies there. Its map is whole when
// every layout chunk comes after the format's chunk and names the file's
// number of channels. The chunks are read here from the file itself;
// anything but that is taken for a map that is not whole.
bool ChannelMapIsWhole(int descriptor, const SF_INFO& info) {
  const int container = info.format & SF_FORMAT_TYPEMASK;
  const bool caf = container == SF_FORMAT_CAF;
  if (!caf && container != SF_FORMAT_AIFF) {
    return true;  // the WAVE family's map has a place for every channel
  }
  // AIFF: "FORM", its size, "AIFF" or "AIFC", then chunks of a 4-byte id,
  // a 4-byte size and their data, padded to an even size. CAF: "caff", its
  // version and flags, then chunks of a 4-byte id and an 8-byte size, the
  // format's ("desc") first.
  const std::size_t size_bytes = caf ? 8 : 4;
  const std::string_view format_id = caf ? "desc" : "COMM";
  const std::string_view layout_id = caf ? "chan" : "CHAN";
  std::uint64_t at = caf ? 8 : 12;
  bool format_seen = false;
  bool layout_seen = false;
  constexpr int kMostChunks = 256;
  constexpr std::uint64_t kFarthest = std::uint64_t{1} << 62;
  for (int chunk = 0; chunk < kMostChunks; ++chunk) {
    unsigned char header[16] = {};
    const std::size_t header_bytes = 4 + size_bytes + 4;  // with a layout's tag
    const ssize_t got = ::pread(descriptor, header, header_bytes, static_cast<off_t>(at));
    if (got < static_cast<ssize_t>(4 + size_bytes)) {
      break;
    }
    const std::string_view id(reinterpret_cast<const char*>(header), 4);
    const std::uint64_t size = BigEndian(header + 4, size_bytes);
    if (id == format_id) {
      format_seen = true;
    } else if (id == layout_id && size >= 12) {
      // The tag's low 16 bits are its number of channels.
      if (!format_seen || got < static_cast<ssize_t>(header_bytes) ||
          (BigEndian(header + 4 + size_bytes, 4) & 0xFFFF) !=
              static_cast<unsigned>(info.channels)) {
        return false;
      }
      layout_seen = true;
    }
    // A chunk that runs past any file's end: a CAF's sound data may, its
    // size unsaid (-1).
    if (size > kFarthest - at) {
      break;
    }
    at += 4 + size_bytes + size + (caf ? 0 : size & 1);
  }
  return layout_seen;
}

// Each channel's place, for more than two: the file's own map (a WAV's
// channel mask, a CAF's or AIFF's channel layout), else the order of its
// codec (Vorbis and Opus have their own), else none (the WAVE order).
std::vector<Speaker> PositionsOf(int descriptor, SNDFILE* sound, const SF_INFO& info) {
  if (info.channels <= 2) {
    return {};
  }
  std::vector<int> map(static_cast<std::size_t>(info.channels));
  if (ChannelMapIsWhole(descriptor, info) &&
      sndfile::api.sf_command(sound, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                              static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    std::vector<Speaker> positions;
    positions.reserve(map.size());
    for (const int position : map) {
      positions.push_back(SpeakerFor(position));
    }
    return positions;
  }
  const int codec = info.format & SF_FORMAT_SUBMASK;
  if (codec == SF_FORMAT_VORBIS || codec == SF_FORMAT_OPUS) {
    return VorbisOrder(info.channels);
  }
  return {};
}

}  // namespace

StreamOpening SndfileStream::Open(const std::string& path) {
  // Before any other step, since the calls below go through the table this fills.
  if (const os::Status& loaded = LoadSndfile(); !loaded) {
    return Refusal(kMediaCannotDecode,
                   "Cannot play " + Quoted(path) + ": the decoder is missing: " + loaded.Error().reason);
  }
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return Refusal(kMediaCannotOpenFile, "Cannot open " + Quoted(path) + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Refusal(kMediaNotRegularFile, "Cannot play " + Quoted(path) + ": it is not a regular file");
  }
  SF_INFO info{};
  // The descriptor stays the program's: libsndfile leaves it open.
  SNDFILE* sound = sndfile::api.sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
  if (sound == nullptr) {
    // With no handle to ask, a null one gives the error of the failed open. It is copied into a
    // string before anything else is called.
    std::string reason = sndfile::api.sf_strerror(nullptr);
    ::close(descriptor);
    return Refusal(kMediaCannotDecode, "Cannot play " + Quoted(path) + ": " + reason);
  }
  // Refused here so that the stream never carries a format with no channels or a rate of zero.
  if (info.channels <= 0 || info.samplerate <= 0) {
    sndfile::api.sf_close(sound);
    ::close(descriptor);
    return Refusal(kMediaCannotDecode,
                   "Cannot play " + Quoted(path) + ": the file gives no channels or no sample rate");
  }
  // From here the stream owns both the descriptor and the decoder; the refusals above had to close
  // them themselves.
  return std::unique_ptr<DecodedStream>(new SndfileStream(descriptor, sound, info));
}

SndfileStream::SndfileStream(int descriptor, SNDFILE* sound, const SF_INFO& info)
    : descriptor_(descriptor),
      sound_(sound),
      format_{SampleTypeFor(info.format), info.channels, info.samplerate,
              PositionsOf(descriptor, sound, info)},
      header_frames_(std::max<sf_count_t>(info.frames, 0)) {}

SndfileStream::~SndfileStream() {
  // The decoder is closed first, while the descriptor it reads from is still open.
  sndfile::api.sf_close(sound_);
  ::close(descriptor_);
}

std::size_t SndfileStream::ReadFrames(void* destination, std::size_t frames) {
  // Once dry, the stream stays so until a Rewind, without asking the decoder again.
  if (ran_dry_.load()) {
    return 0;
  }
  // Counted in frames, not samples: the destination needs room for frames times channels, in the
  // type that Format reports.
  const auto wanted = static_cast<sf_count_t>(frames);
  const sf_count_t got =
      format_.type == SampleType::Int16
          ? sndfile::api.sf_readf_short(sound_, static_cast<short*>(destination), wanted)
          : sndfile::api.sf_readf_float(sound_, static_cast<float*>(destination), wanted);
  // Only a read that brings nothing marks the end. With 100 frames left and 256 wanted, this call
  // returns 100 and the next one sets the flag.
  if (got <= 0) {
    ran_dry_.store(true);
    return 0;
  }
  decoded_.fetch_add(got);
  return static_cast<std::size_t>(got);
}

bool SndfileStream::Rewind() {
  // sf_seek returns the new position, so 0 is success and -1 a failure. The counters are then left
  // as they were.
  if (sndfile::api.sf_seek(sound_, 0, SEEK_SET) != 0) {
    return false;
  }
  decoded_.store(0);
  ran_dry_.store(false);
  return true;
}

std::int64_t SndfileStream::Frames() const noexcept {
  const std::int64_t decoded = decoded_.load();
  // A header that says 1000 gives 1000 at first, and 1200 once that many have been decoded, so the
  // length is never below the frames read. If the decoder runs dry at 900, it becomes 900.
  return ran_dry_.load() ? decoded : std::max(header_frames_, decoded);
}

}  // namespace media
