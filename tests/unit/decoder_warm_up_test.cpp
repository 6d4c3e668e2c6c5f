#include "decoder_warm_up.h"

#include <gtest/gtest.h>

#include "vorbis_warm_up_sound.h"

using namespace platform;

// The names are never opened (none of these files exists): only the name
// chooses which built-in sound is decoded, if any, and all of it must decode.
TEST(DecoderWarmUp, DecodesTheBuiltInSoundOfTheFormatTheNameSuggests) {
  enum Warms { kNothing, kOggVorbis, kWav };
  struct Case {
    const char* name;
    Warms warms;
  };
  const Case cases[] = {
      {"/nonexistent/chime.ogg", kOggVorbis},
      {"/nonexistent/CHIME.OGG", kOggVorbis},
      {"bell.oga", kOggVorbis},
      {"../sounds/a.b.Ogg", kOggVorbis},
      {"chime.wav.ogg", kOggVorbis},
      {"/nonexistent/chime.wav", kWav},
      {"CHIME.WAV", kWav},
      {"bell.Wave", kWav},
      {"chime.ogg.wav", kWav},
      {"/nonexistent/sounds.ogg/chime", kNothing},
      {"/nonexistent/sounds.wav/chime", kNothing},
      {"ogg", kNothing},
      {"wav", kNothing},
      {".ogg/", kNothing},
      {"chime.opus", kNothing},
      {"chime.flac", kNothing},
      {"chime.wavx", kNothing},
      {"", kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long expected = c.warms == kOggVorbis ? kVorbisWarmUpFrames
                          : c.warms == kWav     ? kWavWarmUpFrames
                                                : 0;
    EXPECT_EQ(WarmUpDecoderFor(c.name), expected);
  }
  EXPECT_GT(kVorbisWarmUpFrames, 0);
  EXPECT_GT(kWavWarmUpFrames, 0);
}
