#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace media {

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
// play (no Vorbis sound was found that warmed the decoder for less than
// 0.9 ms of CPU). What a warm-up saved was mostly memory that the process
// had not used before: opening a Vorbis file and decoding its first 100 ms
// take about 200 KB of heap, page by page. That much (kVorbisOpeningHeap) is
// readied instead (heap_reserve.h), for the CPU the opening would spend on
// it anyway.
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

// How much heap is readied for an Ogg Vorbis name: opening such a file and
// decoding its first 100 ms took 170-240 KB with libsndfile 1.2 and
// libvorbis 1.3.7, for 22.05-48 kHz, mono and stereo, qualities -1 to 10.
inline constexpr std::size_t kVorbisOpeningHeap = std::size_t{256} * 1024;

}  // namespace media
