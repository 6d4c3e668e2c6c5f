// Synthesizes the sample chime: a soft two-note bell, "ding-dong", about 1.3 s,
// as a 16-bit 48 kHz stereo WAV. Usage: make_chime OUTPUT.wav

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 1.3;

struct Partial {
  double ratio;  // to the note's fundamental
  double level;
  double decay;  // seconds to fall by 1/e
};

// A bell's partials: slightly inharmonic, the higher ones dying sooner.
constexpr Partial kBell[] = {
    {1.0, 0.60, 0.55}, {2.0, 0.25, 0.35}, {2.76, 0.12, 0.22}, {4.07, 0.06, 0.12}, {5.4, 0.03, 0.08},
};

struct Note {
  double start;      // seconds
  double frequency;  // Hz
  double pan;        // 0 left .. 1 right
};

constexpr Note kNotes[] = {{0.0, 1318.51, 0.4}, {0.28, 1046.50, 0.6}};  // E6, then C6

double BellAt(double t, double frequency) {
  if (t < 0) {
    return 0;
  }
  const double attack = std::min(1.0, t / 0.004);  // no click at the onset
  double sum = 0;
  for (const Partial& p : kBell) {
    sum +=
        p.level * std::exp(-t / p.decay) * std::sin(2 * std::numbers::pi * frequency * p.ratio * t);
  }
  return attack * sum;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_chime OUTPUT.wav\n");
    return 2;
  }
  const int frames = static_cast<int>(kSeconds * kRate);
  std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double fade = std::min(1.0, (kSeconds - t) / 0.05);  // end in silence
    double left = 0;
    double right = 0;
    for (const Note& note : kNotes) {
      const double v = BellAt(t - note.start, note.frequency);
      left += v * (1 - note.pan);
      right += v * note.pan;
    }
    samples[2 * static_cast<std::size_t>(i)] = static_cast<short>(std::lround(left * fade * 20000));
    samples[2 * static_cast<std::size_t>(i) + 1] =
        static_cast<short>(std::lround(right * fade * 20000));
  }
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "make_chime: %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  const bool complete = sf_writef_short(file, samples.data(), frames) == frames;
  sf_close(file);
  return complete ? 0 : 1;
}
