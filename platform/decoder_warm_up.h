#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Opening a sound file costs more the first time in a process than
// afterwards: the decoder's code is faulted in and its memory set up on
// first use (a WAV about 0.4 ms against 0.1). The program opens its file
// only at its start-up tick, so it warms the decoder up while it waits for
// the tick, by decoding a small sound of its own (never the file itself).
//
// For a WAV name, the built-in WAV sound is decoded, 16-bit PCM.
//
// For an Ogg Vorbis name nothing is decoded: each Vorbis file builds its own
// codebooks, so a warm-up sound's would be built for nothing, on every Ogg
// play.
//
// The kind is what the name suggests (SoundKindNamed); nothing is done for
// any other kind. Returns how many frames were decoded: the built-in WAV
// sound's length when it was, 0 otherwise (always for an Ogg Vorbis name),
// also when libsndfile is missing or refused the sound.
//
// Main thread; only the name is looked at, the file is not opened.
std::int64_t WarmUpDecoderFor(const std::string& file_name);

// How many frames the built-in WAV sound holds.
extern const long kWavWarmUpFrames;

}  // namespace platform
