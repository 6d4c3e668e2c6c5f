#include "decoder_warm_up.h"

#include <gtest/gtest.h>

using namespace media;

// The names are never opened (none of these files exists): only the name
// decides whether the built-in WAV is decoded, and all of it must decode.
TEST(DecoderWarmUp, DecodesTheBuiltInWavForAWavNameOnly) {
  struct Case {
    const char* name;
    bool warms;
  };
  const Case cases[] = {
      {"/nonexistent/chime.ogg", false},
      {"/nonexistent/CHIME.OGG", false},
      {"bell.oga", false},
      {"../sounds/a.b.Ogg", false},
      {"chime.wav.ogg", false},
      {"/nonexistent/chime.wav", true},
      {"CHIME.WAV", true},
      {"bell.Wave", true},
      {"chime.ogg.wav", true},
      {"/nonexistent/sounds.ogg/chime", false},
      {"/nonexistent/sounds.wav/chime", false},
      {"ogg", false},
      {"wav", false},
      {".ogg/", false},
      {"chime.opus", false},
      {"chime.flac", false},
      {"chime.wavx", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WarmUpDecoderFor(c.name), c.warms ? kWavWarmUpFrames : 0);
  }
  EXPECT_GT(kWavWarmUpFrames, 0);
}
