/*
 * Decodes a sound file through libsndfile as its frames are asked for. Open loads the library,
 * checks the file, and hands the descriptor and the decoder to a stream that closes both. The
 * sample type and the speaker places are settled once, at construction, and ReadFrames picks its
 * decoding call by that type. Two atomics, the frames decoded and whether the decoder has run dry,
 * link reading, rewinding and the reported length.
 */
#include "sndfile_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Each channel's place, for more than two: the file's own map (a WAV's
// channel mask, a CAF's or AIFF's channel layout), else the order of its
// codec (Vorbis and Opus have their own), else none (the WAVE order).
std::vector<Speaker> PositionsOf(SNDFILE* sound, const SF_INFO& info) {
  if (info.channels <= 2) {
    return {};
  }
  std::vector<int> map(static_cast<std::size_t>(info.channels));
  // The size is in bytes and has to match the channel count: 24 for six channels with 4-byte ints.
  // Anything but SF_TRUE means the file gave no map.
  if (sndfile::api.sf_command(sound, SFC_GET_CHANNEL_MAP_INFO, map.data(),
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

// PositionsOf queries the decoder, so sound must be open by now. A negative frame count in the
// header is taken as 0.
SndfileStream::SndfileStream(int descriptor, SNDFILE* sound, const SF_INFO& info)
    : descriptor_(descriptor),
      sound_(sound),
      format_{SampleTypeFor(info.format), info.channels, info.samplerate, PositionsOf(sound, info)},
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
