#pragma once

#include <cstddef>

namespace platform {

// A small Ogg Vorbis sound, 8 kHz stereo, encoded at build time by
// make_vorbis_warm_up: the bytes of the whole file, and how many frames it
// decodes to.
extern const unsigned char kVorbisWarmUpSound[];
extern const std::size_t kVorbisWarmUpSoundSize;
extern const long kVorbisWarmUpFrames;

}  // namespace platform
