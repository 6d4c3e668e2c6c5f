#pragma once

#include <optional>
#include <string>

#include "stream_format.h"

namespace media {

// What a sound file's name suggests it holds, before it is opened: Ogg
// Vorbis for ".ogg" and ".oga", WAV for ".wav" and ".wave", MIDI for ".mid",
// ".midi", ".kar" and ".rmi", one of FFmpeg's containers for ".m4a", ".mp4",
// ".mov", ".webm", ".mkv" and ".mka", in any case; unknown for every other
// name. Only the name is looked at.
enum class SoundKind { kUnknown, kOggVorbis, kWav, kMidi, kContainer };
SoundKind SoundKindNamed(const std::string& file_name);

// The format a sound of `kind` most likely decodes to, the way most chimes
// come: 48 kHz stereo, as 16-bit PCM for a WAV and as floating point for Ogg
// Vorbis, and for MIDI and FFmpeg's containers (as the synthesizer renders
// and FFmpeg's device decodes, AAC and Opus mostly at 48 kHz). None for an
// unknown kind. A guess: the file may hold anything.
std::optional<StreamFormat> LikelyFormatOf(SoundKind kind);

}  // namespace media
