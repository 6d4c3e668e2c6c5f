#include "decoder_warm_up.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "sndfile_library.h"
#include "sndfile_virtual_io.h"
#include "sound_kind.h"

namespace platform {
namespace {

// The built-in WAV: 10 ms of silence, 48 kHz stereo, 16-bit PCM, the way
// most chimes come. Silence decodes by the same code as any other sound.
constexpr int kWavFrames = 480;
constexpr int kWavChannels = 2;
constexpr int kWavBytesPerFrame = kWavChannels * 2;

struct WavSound {
  unsigned char bytes[44 + kWavFrames * kWavBytesPerFrame] = {};

  constexpr void PutText(int at, const char (&text)[5]) {
    for (int i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<unsigned char>(text[i]);
    }
  }
  template <int kSize>
  constexpr void PutLittleEndian(int at, unsigned value) {
    for (int i = 0; i < kSize; ++i) {
      bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
  }

  constexpr WavSound() {
    PutText(0, "RIFF");
    PutLittleEndian<4>(4, sizeof bytes - 8);
    PutText(8, "WAVE");
    PutText(12, "fmt ");
    PutLittleEndian<4>(16, 16);                         // the format chunk's size
    PutLittleEndian<2>(20, 1);                          // PCM
    PutLittleEndian<2>(22, kWavChannels);               // channels
    PutLittleEndian<4>(24, 48000);                      // frames per second
    PutLittleEndian<4>(28, 48000 * kWavBytesPerFrame);  // bytes per second
    PutLittleEndian<2>(32, kWavBytesPerFrame);          // bytes per frame
    PutLittleEndian<2>(34, 16);                         // bits per sample
    PutText(36, "data");
    PutLittleEndian<4>(40, kWavFrames * kWavBytesPerFrame);  // the samples follow
  }
};
constexpr WavSound kWavSound;

// The built-in sound as a read-only file in memory, for sf_open_virtual.
class MemoryFile {
 public:
  MemoryFile(const unsigned char* bytes, std::int64_t size) : bytes_(bytes), size_(size) {}

  std::int64_t Length() const { return size_; }
  std::int64_t Tell() const { return position_; }

  std::int64_t Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = position_;
    } else if (whence == SEEK_END) {
      base = size_;
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > size_) {
      return -1;
    }
    position_ = target;
    return position_;
  }

  std::size_t Read(void* destination, std::size_t count) {
    const auto got = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size_ - position_, 0, static_cast<std::int64_t>(count)));
    std::copy_n(bytes_ + position_, got, static_cast<unsigned char*>(destination));
    position_ += static_cast<std::int64_t>(got);
    return got;
  }

 private:
  const unsigned char* bytes_;
  std::int64_t size_;
  std::int64_t position_ = 0;
};

// Reads all of the built-in sound as the program reads a 16-bit PCM file, a
// block at a time; returns how many frames it held.
std::int64_t ReadAll(SNDFILE* sound) {
  short block[2048];
  const sf_count_t frames = static_cast<sf_count_t>(std::size(block)) / kWavChannels;
  std::int64_t decoded = 0;
  for (sf_count_t got = 0; (got = sndfile::api.sf_readf_short(sound, block, frames)) > 0;) {
    decoded += got;
  }
  return decoded;
}

}  // namespace

const long kWavWarmUpFrames = kWavFrames;

std::int64_t WarmUpDecoderFor(const std::string& file_name) {
  if (SoundKindNamed(file_name) != SoundKind::kWav || !LoadSndfile().empty()) {
    return 0;
  }
  MemoryFile memory(kWavSound.bytes, sizeof kWavSound.bytes);
  SF_VIRTUAL_IO io = ReadOnlyVirtualIo<MemoryFile>();
  SF_INFO info{};
  SNDFILE* sound = sndfile::api.sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (sound == nullptr) {
    return 0;
  }
  // The block holds frames of the built-in sound's channels only.
  const std::int64_t decoded = info.channels == kWavChannels ? ReadAll(sound) : 0;
  sndfile::api.sf_close(sound);
  return decoded;
}

}  // namespace platform
