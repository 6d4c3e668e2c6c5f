#pragma once

#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoded_stream.h"
#include "media_layer.h"
#include "midi_song.h"

namespace media {

// The rate the synthesizer renders at: the sound servers' own, so that
// nothing is resampled on the way.
inline constexpr int kMidiRate = 48000;
// What follows the song's last event, so that its last notes die away
// rather than being cut (long enough for nearly every General MIDI
// instrument of the usual sound sets: docs/performance.md). Its last part
// fades to silence, so that the end is smooth whatever still sounds.
inline constexpr double kMidiReleaseSeconds = 1.5;
inline constexpr double kMidiFadeSeconds = 0.1;

// The General MIDI sound sets looked for, in order: the system's choice,
// then the usual ones; the compressed .sf3 sets last, as FluidSynth
// decompresses every sample it reads from them, which makes them the
// slowest to load.
const std::vector<std::string>& SoundSetCandidates();

// A Standard MIDI File rendered by FluidSynth with the system's General MIDI
// sound set, as 32-bit float stereo at kMidiRate. The whole file is read and
// checked at Open: its length is known from the start (the song's end and
// the release), and a damaged file is refused there. The synthesizer plays
// the song's events as their time comes.
//
// Open, Rewind and the destructor belong to the main thread; ReadFrames to
// the output's thread while a playback runs; the counters may be read from
// any thread.
class MidiStream final : public DecodedStream {
 public:
  static StreamOpening Open(const std::string& path);
  ~MidiStream() override;

  StreamFormat Format() const override;
  std::size_t ReadFrames(void* destination, std::size_t frames) override;
  bool Rewind() override;
  std::int64_t Frames() const noexcept override { return frames_; }
  std::int64_t FramesRead() const noexcept override { return rendered_.load(); }

  struct Synthesizer;

 private:
  MidiStream(std::unique_ptr<Synthesizer> synthesizer, MidiSong song);

  std::unique_ptr<Synthesizer> synthesizer_;
  MidiSong song_;
  std::int64_t frames_;
  std::size_t next_event_ = 0;
  std::atomic<std::int64_t> rendered_{0};
};

// Sends one channel message of a song to `synth`; the thread that renders.
void SendMidiEvent(fluid_synth_t* synth, const MidiEvent& event);

// Reads the song at `path`, loads FluidSynth, creates the synthesizer and
// loads the part of the sound set that the song plays, so that opening the
// file later only reads the song again (and readies another synthesizer
// only if the song has changed since). Does nothing for a file that is no
// song: opening it refuses it. Main thread; once.
void PrepareMidi(const std::string& path);

}  // namespace media
