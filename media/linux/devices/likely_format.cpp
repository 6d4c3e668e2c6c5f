/*
 * Guesses from a file name alone what kind of sound it holds, and from that kind the sample format
 * to expect. The two steps share no state, and an unrecognised name ends in no format, not a
 * default one.
 */
#include "likely_format.h"

#include <algorithm>
#include <cctype>

namespace media {

SoundKind SoundKindNamed(const std::string& file_name) {
  // Searching for the slash too keeps a dot in a directory from counting: "a.b/chime" stops at the
  // slash and is unknown, while "x.y.ogg" gives "ogg".
  const auto dot = file_name.find_last_of("./");
  if (dot == std::string::npos || file_name[dot] != '.') {
    return SoundKind::kUnknown;
  }
  std::string extension = file_name.substr(dot + 1);
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // above 0x7F could be as plain char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "ogg" || extension == "oga") {
    return SoundKind::kOggVorbis;
  }
  if (extension == "wav" || extension == "wave") {
    return SoundKind::kWav;
  }
  if (extension == "mid" || extension == "midi" || extension == "kar" || extension == "rmi") {
    return SoundKind::kMidi;
  }
  if (extension == "m4a" || extension == "mp4" || extension == "mov" || extension == "webm" ||
      extension == "mkv" || extension == "mka") {
    return SoundKind::kContainer;
  }
  return SoundKind::kUnknown;
}

std::optional<StreamFormat> LikelyFormatOf(SoundKind kind) {
  constexpr int kChannels = 2;
  constexpr int kRate = 48000;
  switch (kind) {
    case SoundKind::kWav:
      return StreamFormat{SampleType::Int16, kChannels, kRate, {}};
    case SoundKind::kOggVorbis:
    case SoundKind::kMidi:       // what the synthesizer renders
    case SoundKind::kContainer:  // what FFmpeg's device gives
      return StreamFormat{SampleType::Float32, kChannels, kRate, {}};
    case SoundKind::kUnknown:
      break;
  }
  return std::nullopt;
}

}  // namespace media
