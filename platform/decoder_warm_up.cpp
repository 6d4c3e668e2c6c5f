#include "decoder_warm_up.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "sndfile_library.h"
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
struct MemoryFile {
  const unsigned char* bytes = nullptr;
  sf_count_t size = 0;
  sf_count_t position = 0;
};

MemoryFile& FileOf(void* user_data) {
  return *static_cast<MemoryFile*>(user_data);
}

sf_count_t Length(void* user_data) {
  return FileOf(user_data).size;
}

sf_count_t Seek(sf_count_t offset, int whence, void* user_data) {
  MemoryFile& file = FileOf(user_data);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) {
    base = file.position;
  } else if (whence == SEEK_END) {
    base = file.size;
  }
  const sf_count_t target = base + offset;
  if (target < 0 || target > file.size) {
    return -1;
  }
  file.position = target;
  return file.position;
}

sf_count_t Read(void* destination, sf_count_t count, void* user_data) {
  MemoryFile& file = FileOf(user_data);
  const sf_count_t got = std::clamp<sf_count_t>(file.size - file.position, 0, count);
  std::copy_n(file.bytes + file.position, got, static_cast<unsigned char*>(destination));
  file.position += got;
  return got;
}

sf_count_t Write(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t Tell(void* user_data) {
  return FileOf(user_data).position;
}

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
  MemoryFile memory{kWavSound.bytes, sizeof kWavSound.bytes};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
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
