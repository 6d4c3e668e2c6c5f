#include "decoder_warm_up.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "sndfile_library.h"
#include "vorbis_warm_up_sound.h"

namespace platform {
namespace {

bool NamesOggVorbis(const std::string& file_name) {
  const auto dot = file_name.find_last_of("./");
  if (dot == std::string::npos || file_name[dot] != '.') {
    return false;
  }
  std::string extension = file_name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "ogg" || extension == "oga";
}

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

}  // namespace

std::int64_t WarmUpDecoderFor(const std::string& file_name) {
  if (!NamesOggVorbis(file_name) || !LoadSndfile().empty()) {
    return 0;
  }
  MemoryFile memory{kVorbisWarmUpSound, static_cast<sf_count_t>(kVorbisWarmUpSoundSize)};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  SNDFILE* sound = sndfile::api.sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (sound == nullptr) {
    return 0;
  }
  std::int64_t decoded = 0;
  if (info.channels > 0 && info.channels <= 8) {
    float block[2048];
    const sf_count_t frames = static_cast<sf_count_t>(std::size(block)) / info.channels;
    for (sf_count_t got = 0; (got = sndfile::api.sf_readf_float(sound, block, frames)) > 0;) {
      decoded += got;
    }
  }
  sndfile::api.sf_close(sound);
  return decoded;
}

}  // namespace platform
