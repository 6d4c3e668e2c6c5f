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
// Only for a WAV. An Ogg Vorbis file opens faster after a warm-up too
// (about 0.4 ms), but no Vorbis sound was found that warms the decoder for
// less than 0.9 ms of CPU: each Vorbis file builds its own codebooks, so
// most of that work would be done twice, on every Ogg play.
//
// Decodes the built-in WAV sound, 16-bit PCM, when the name suggests a WAV
// (SoundKindNamed); nothing for any other kind. Returns how many frames
// were decoded: the built-in sound's length when it was, 0 when the name
// suggests no WAV or libsndfile is missing or refused the sound.
//
// Main thread; only the name is looked at, the file is not opened.
std::int64_t WarmUpDecoderFor(const std::string& file_name);

// How many frames the built-in WAV sound holds.
extern const long kWavWarmUpFrames;

}  // namespace platform
