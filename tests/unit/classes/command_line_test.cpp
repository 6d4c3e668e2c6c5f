// The splitting of a command line kept as one string (the Windows build's
// ParamStr): a pure function, so both builds run these tables.

#include <gtest/gtest.h>

#include <string>

#include "sysutils.h"

using classes::ParamStrOfCommandLine;

namespace {

bool NoLeadBytes(unsigned char) {
  return false;
}

// The lead bytes of Shift-JIS (code page 932). The rule takes whatever byte
// follows a lead byte, so the cases below also give it trail bytes that the
// code page itself would not have (a quote, a space) to show that they are
// never taken for one.
bool ShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

TEST(CommandLine, SplitsByTheSystemsRules) {
  const struct {
    const char* name;
    std::string line;
    int index;
    std::string expected;
  } cases[] = {
      {"the first argument", "chimelet.exe a.wav", 1, "a.wav"},
      {"argument 0", "C:\\chimelet.exe a.wav", 0, "C:\\chimelet.exe"},
      {"argument 0 quoted", "\"C:\\Program Files\\chimelet.exe\" a.wav", 0,
       "C:\\Program Files\\chimelet.exe"},
      {"no argument", "chimelet.exe", 1, ""},
      {"only separators after argument 0", "chimelet.exe \t  ", 1, ""},
      {"empty line", "", 1, ""},
      {"empty line, argument 0", "", 0, ""},
      {"empty argument 0 (a quote open to the end)", "\"", 1, ""},
      {"empty argument 0 (a quote open after a pair)", "\"\"\"", 1, ""},
      {"negative index", "chimelet.exe a.wav", -1, ""},
      {"further arguments are not argument 1", "chimelet.exe a.wav b.wav", 1, "a.wav"},
      {"the second argument", "chimelet.exe a.wav b.wav", 2, "b.wav"},
      {"an unquoted space ends the argument", "chimelet.exe my sound.wav", 1, "my"},
      {"a quoted space belongs to it", "chimelet.exe \"my sound.wav\"", 1, "my sound.wav"},
      {"quoted stretch joined to an unquoted one", "chimelet.exe \"my sound\".wav", 1,
       "my sound.wav"},
      {"unquoted stretch joined to a quoted one", "chimelet.exe C:\\\"my sound.wav\"", 1,
       "C:\\my sound.wav"},
      {"quotes in the middle", "chimelet.exe a\"b c\"d", 1, "ab cd"},
      {"a quote left open runs to the end", "chimelet.exe \"my sound.wav", 1, "my sound.wav"},
      {"a quote left open in a later argument", "chimelet.exe \"a b\" \"c", 2, "c"},
      {"\"\" before the path is skipped", "chimelet.exe \"\" a.wav", 1, "a.wav"},
      {"several \"\" pairs are skipped", "chimelet.exe \"\"\"\" \"\" a.wav", 1, "a.wav"},
      {"\"\" right after argument 0's separator", "chimelet.exe \"\"a.wav", 1, "a.wav"},
      {"\"\" inside an argument is nothing", "chimelet.exe a\"\"b", 1, "ab"},
      {"\"\" at the end is no argument", "chimelet.exe \"\"", 1, ""},
      {"\"\" before argument 0 is skipped", "\"\" chimelet.exe a.wav", 1, "a.wav"},
      {"backslash before a quote is a character", "chimelet.exe \"a\\\" b", 1, "a\\"},
      {"tab separates", "chimelet.exe\ta.wav", 1, "a.wav"},
      {"a line end separates", "chimelet.exe\r\na.wav", 1, "a.wav"},
      {"DEL (127) is a character", "chimelet.exe a\x7f" "b", 1, "a\x7f" "b"},
      {"bytes above 127 are characters", "chimelet.exe \xc3\xa9.wav", 1, "\xc3\xa9.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParamStrOfCommandLine(c.line, c.index, NoLeadBytes), c.expected) << c.name;
  }
}

// Every code from 1 to 32 separates arguments, outside quotes, and belongs to
// the argument inside them; 33 is a character.
TEST(CommandLine, EveryCodeFromOneTo32Separates) {
  for (int code = 1; code <= 33; ++code) {
    const char c = static_cast<char>(code);
    const std::string between = std::string("chimelet.exe") + c + "a" + c + c + "b";
    const std::string quoted = std::string("chimelet.exe \"a") + c + "b\"";
    if (code <= 32) {
      EXPECT_EQ(ParamStrOfCommandLine(between, 1, NoLeadBytes), "a") << code;
      EXPECT_EQ(ParamStrOfCommandLine(between, 2, NoLeadBytes), "b") << code;
    } else {
      EXPECT_EQ(ParamStrOfCommandLine(between, 1, NoLeadBytes), "") << code;
    }
    EXPECT_EQ(ParamStrOfCommandLine(quoted, 1, NoLeadBytes), std::string("a") + c + "b") << code;
  }
}

// In a double-byte code page a lead byte takes the next byte with it, so a
// trail byte is never taken for a quote or a separator.
TEST(CommandLine, ALeadByteTakesItsTrailByteWhole) {
  const struct {
    const char* name;
    std::string line;
    int index;
    std::string expected;
  } cases[] = {
      {"a two-byte character", "chimelet.exe \x83\x41.wav", 1, "\x83\x41.wav"},
      {"a trail byte that is a quote", "chimelet.exe \x81\x22 b", 1, "\x81\x22"},
      {"a trail byte that is a space", "chimelet.exe \x81\x20" "b c", 1, "\x81\x20" "b"},
      {"inside quotes", "chimelet.exe \"\x81\x22 b\" c", 1, "\x81\x22 b"},
      {"a lead byte at the very end", "chimelet.exe a\x81", 1, "a\x81"},
      {"a trail byte that is a lead byte too", "chimelet.exe \x81\x81\x81\x22 x", 1,
       "\x81\x81\x81\x22"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParamStrOfCommandLine(c.line, c.index, ShiftJisLeadByte), c.expected) << c.name;
  }
  // Without the code page's lead bytes the same bytes split differently.
  EXPECT_EQ(ParamStrOfCommandLine("chimelet.exe \x81\x22 b", 1, NoLeadBytes), "\x81 b");
  EXPECT_EQ(ParamStrOfCommandLine("chimelet.exe \x81\x20" "b c", 1, NoLeadBytes), "\x81");
}
