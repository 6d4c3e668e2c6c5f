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

}  // namespace

StreamOpening SndfileStream::Open(const std::string& path) {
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
    std::string reason = sndfile::api.sf_strerror(nullptr);
    ::close(descriptor);
    return Refusal(kMediaCannotDecode, "Cannot play " + Quoted(path) + ": " + reason);
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sndfile::api.sf_close(sound);
    ::close(descriptor);
    return Refusal(kMediaCannotDecode,
                   "Cannot play " + Quoted(path) + ": the file gives no channels or no sample rate");
  }
  return std::unique_ptr<DecodedStream>(new SndfileStream(descriptor, sound, info));
}

SndfileStream::SndfileStream(int descriptor, SNDFILE* sound, const SF_INFO& info)
    : descriptor_(descriptor),
      sound_(sound),
      format_{SampleTypeFor(info.format), info.channels, info.samplerate},
      header_frames_(std::max<sf_count_t>(info.frames, 0)) {}

SndfileStream::~SndfileStream() {
  sndfile::api.sf_close(sound_);
  ::close(descriptor_);
}

std::size_t SndfileStream::ReadFrames(void* destination, std::size_t frames) {
  if (ran_dry_.load()) {
    return 0;
  }
  const auto wanted = static_cast<sf_count_t>(frames);
  const sf_count_t got =
      format_.type == SampleType::Int16
          ? sndfile::api.sf_readf_short(sound_, static_cast<short*>(destination), wanted)
          : sndfile::api.sf_readf_float(sound_, static_cast<float*>(destination), wanted);
  if (got <= 0) {
    ran_dry_.store(true);
    return 0;
  }
  decoded_.fetch_add(got);
  return static_cast<std::size_t>(got);
}

bool SndfileStream::Rewind() {
  if (sndfile::api.sf_seek(sound_, 0, SEEK_SET) != 0) {
    return false;
  }
  decoded_.store(0);
  ran_dry_.store(false);
  return true;
}

std::int64_t SndfileStream::Frames() const noexcept {
  const std::int64_t decoded = decoded_.load();
  return ran_dry_.load() ? decoded : std::max(header_frames_, decoded);
}

}  // namespace media
