#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Opening an Ogg Vorbis file costs over a millisecond the first time in a
// process and about half that afterwards: the decoder's code is faulted in
// and its memory set up on first use. The program opens its file only at its
// start-up tick, so it warms the decoder up while it waits for the tick, by
// decoding a small sound of its own (never the file itself).
//
// Decodes that sound when the name suggests Ogg Vorbis (".ogg" or ".oga", in
// any case), and does nothing for other names: a WAV gains nothing and would
// pay the decoding for nothing. Returns how many frames were decoded: the
// built-in sound's length when it was, 0 when the name suggests another
// format or libsndfile is missing or refused the sound.
//
// Main thread; only the name is looked at, the file is not opened.
std::int64_t WarmUpDecoderFor(const std::string& file_name);

}  // namespace platform
