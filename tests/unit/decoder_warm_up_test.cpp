#include "decoder_warm_up.h"

#include <gtest/gtest.h>

#include "vorbis_warm_up_sound.h"

using namespace platform;

// The names are never opened (none of these files exists): only the name
// chooses whether the built-in sound is decoded, and all of it must decode.
TEST(DecoderWarmUp, DecodesTheBuiltInSoundForOggVorbisNamesOnly) {
  struct Case {
    const char* name;
    bool warms;
  };
  const Case cases[] = {
      {"/nonexistent/chime.ogg", true},
      {"/nonexistent/CHIME.OGG", true},
      {"bell.oga", true},
      {"../sounds/a.b.Ogg", true},
      {"/nonexistent/chime.wav", false},
      {"chime.ogg.wav", false},
      {"/nonexistent/sounds.ogg/chime", false},
      {"ogg", false},
      {".ogg/", false},
      {"chime.opus", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WarmUpDecoderFor(c.name), c.warms ? kVorbisWarmUpFrames : 0);
  }
  EXPECT_GT(kVorbisWarmUpFrames, 0);
}
