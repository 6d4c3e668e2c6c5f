/*
 * Checks how command-line arguments are looked up by index and which directory entries count as
 * existing files. ParamStrOf is tried on vectors passed in directly, while ParamStr reads what
 * os::StartProcess recorded, so that call has to come first. FileExists is tried on real entries
 * made in a temporary directory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "sysutils.h"
#include "test_support.h"

using classes::ParamStrOf;

TEST(ParamStr, ReadsTheArgumentVector) {
  using Argv = std::vector<std::string>;
  const struct {
    const char* name;
    Argv argv;
    // Empty arguments after argument 0 don't count towards the index: with "a.wav", "" and "b.wav"
    // after the program, index 2 gives "b.wav". An index with nothing behind it, negative ones
    // included, gives an empty string.
    int index;
    std::string expected;
  } cases[] = {
      {"the first argument", {"/bin/chimelet", "a.wav"}, 1, "a.wav"},
      {"argument 0 is the program's path", {"/bin/chimelet", "a.wav"}, 0, "/bin/chimelet"},
      {"no argument", {"/bin/chimelet"}, 1, ""},
      {"empty vector", {}, 1, ""},
      {"empty argument 0", {"", "a.wav"}, 1, ""},
      {"an empty argument is skipped", {"/bin/chimelet", "", "a.wav"}, 1, "a.wav"},
      {"only empty arguments", {"/bin/chimelet", "", ""}, 1, ""},
      {"extra arguments are not argument 1", {"/bin/chimelet", "a.wav", "b.wav"}, 1, "a.wav"},
      {"the second argument", {"/bin/chimelet", "a.wav", "", "b.wav"}, 2, "b.wav"},
      {"spaces stay inside an argument", {"/bin/chimelet", "my sound.wav"}, 1, "my sound.wav"},
      {"quotes are characters", {"/bin/chimelet", "\"a.wav\""}, 1, "\"a.wav\""},
      {"a leading dash is a name", {"/bin/chimelet", "-x.wav"}, 1, "-x.wav"},
      {"negative index", {"/bin/chimelet", "a.wav"}, -1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParamStrOf(c.argv, c.index), c.expected) << c.name;
  }
}

TEST(ParamStr, ReadsTheRecordedCommandLine) {
  // Laid out as main receives it: the count of 3 leaves out the closing null.
  const char* argv[] = {"/usr/bin/chimelet", "", "x.wav", nullptr};
  os::StartProcess(3, argv);
  EXPECT_EQ(classes::ParamStr(1), "x.wav");
  EXPECT_EQ(classes::ParamStr(0), "/usr/bin/chimelet");
  // A second call replaces the record, so the argument found above is gone.
  os::StartProcess(0, nullptr);
  EXPECT_EQ(classes::ParamStr(1), "");
}

TEST(FileExists, TrueOnlyForAnEntryThatIsNotADirectory) {
  test::TempDir dir;
  std::ofstream(dir.Path("file.wav")) << "x";
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.Path("file.wav").c_str(), dir.Path("link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("folder").c_str(), dir.Path("link-to-folder").c_str()), 0);
  // symlink succeeds without a target. Links are judged by what they lead to, so this one counts
  // as missing and the one to the folder as a directory.
  ASSERT_EQ(symlink(dir.Path("nothing").c_str(), dir.Path("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  std::ofstream(dir.Path("my sound.wav")) << "x";

  const struct {
    // Owns its text, because the paths are temporaries built at run time and a pointer into them
    // would dangle.
    std::string name;
    bool exists;
  } cases[] = {
      {dir.Path("file.wav"), true},
      {dir.Path("folder"), false},
      {dir.Path("folder/"), false},
      {dir.Path("missing.wav"), false},
      {"", false},
      {dir.Path("link-to-file"), true},
      {dir.Path("link-to-folder"), false},
      {dir.Path("dangling"), false},
      {dir.Path("fifo"), true},  // exists; the media layer refuses it later
      {dir.Path("my sound.wav"), true},
      {dir.Path("my"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classes::FileExists(c.name), c.exists) << c.name;
  }
}
