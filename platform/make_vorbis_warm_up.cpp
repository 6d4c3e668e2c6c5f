// Encodes the small Ogg Vorbis sound that the program decodes to warm the
// decoder up (see decoder_warm_up.h) and writes it out as C++ source, an
// array of its bytes. Run at build time. Usage: make_vorbis_warm_up OUTPUT.cpp

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Small and quick to open: the warm-up is paid on every Ogg play, and what
// it is for (the decoder's code and memory brought in on first use) comes
// with any sound. 20 ms at 8 kHz and the lowest quality, whose codebooks
// are quick to build: the warm-up then takes about 0.9 ms of CPU where
// 0.1 s at 48 kHz and the default quality took 1.5-1.6 ms, and the file
// opens after it no more than 0.1 ms slower than after that one. Stereo, as
// most chimes are, so that the channel coupling is brought in too. A quiet
// tone rather than silence, so that decoding it goes through the same
// steps as decoding music does.
constexpr int kRate = 8000;
constexpr int kChannels = 2;
constexpr int kFrames = kRate / 50;
constexpr double kLowestQuality = 0.0;

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    unsigned char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

int main(int argc, const char* const argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_vorbis_warm_up OUTPUT.cpp\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string encoded = output + ".ogg";

  std::vector<float> samples(static_cast<std::size_t>(kFrames) * kChannels);
  for (std::size_t frame = 0; frame < static_cast<std::size_t>(kFrames); ++frame) {
    const double t = static_cast<double>(frame) / kRate;
    const auto value = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 440.0 * t));
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
      samples[frame * kChannels + channel] = value;
    }
  }
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(encoded.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "make_vorbis_warm_up: %s: %s\n", encoded.c_str(), sf_strerror(nullptr));
    return 1;
  }
  double quality = kLowestQuality;
  const bool complete =
      sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality) == SF_TRUE &&
      sf_writef_float(file, samples.data(), kFrames) == kFrames;
  sf_close(file);
  const std::vector<unsigned char> bytes = ReadAll(encoded);
  std::remove(encoded.c_str());
  if (!complete || bytes.empty()) {
    std::fprintf(stderr, "make_vorbis_warm_up: could not encode the sound\n");
    return 1;
  }

  std::FILE* source = std::fopen(output.c_str(), "w");
  if (source == nullptr) {
    std::perror(output.c_str());
    return 1;
  }
  std::fprintf(source,
               "// Made by make_vorbis_warm_up at build time: %d ms of a quiet tone, Ogg Vorbis.\n"
               "#include \"vorbis_warm_up_sound.h\"\n\n"
               "namespace platform {\n\n"
               "const long kVorbisWarmUpFrames = %d;\n"
               "const unsigned char kVorbisWarmUpSound[] = {",
               kFrames * 1000 / kRate, kFrames);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(source, "%s%u,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  }
  std::fprintf(source,
               "\n};\n"
               "const std::size_t kVorbisWarmUpSoundSize = sizeof kVorbisWarmUpSound;\n\n"
               "}  // namespace platform\n");
  const bool written = std::ferror(source) == 0;
  return std::fclose(source) == 0 && written ? 0 : 1;
}
