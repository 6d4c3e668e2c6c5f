#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Writes a sound file (a WAV unless `major` says otherwise) of `frames`
// frames of 16-bit samples that change from frame to frame, so that order and
// loss show. `vbr_quality` (0 to 1), when given, is the encoder's quality for
// a compressed format such as Ogg Vorbis. Returns the samples written.
inline std::vector<std::int16_t> WriteCountingWav(const std::string& path, int frames,
                                                  int channels = 2, int rate = 48000,
                                                  int subformat = SF_FORMAT_PCM_16,
                                                  int major = SF_FORMAT_WAV,
                                                  std::optional<double> vbr_quality = {}) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = major | subformat;
  std::vector<std::int16_t> samples;
  for (int frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      samples.push_back(static_cast<std::int16_t>((frame * 7919 + channel * 1000) % 30000));
    }
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file != nullptr) {
    if (vbr_quality) {
      double quality = *vbr_quality;
      sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
  }
  return samples;
}

}  // namespace test
