/*
 * Checks the client configuration text built for libpulse: include lines for the user's own files,
 * then a line that turns shared memory off. The first two tests hand in the places to search,
 * under a fresh directory, and compare the whole text. The last one works on the environment of
 * the test process itself, so the order in which it sets the variable, computes the expected text
 * and creates the override matters.
 */
#include "pulse_client_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"

using namespace media;

namespace {

// Parent directories are made first because ofstream creates none; a file already there is
// overwritten.
void Touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "# a setting\n";
}

// Buffer iterators skip no white space, so line breaks are compared too. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

// Which of the user's files is read, with its drop-ins, follows libpulse's
// own search: the files below exist under a fresh directory (relative names
// here), the places name them.
TEST(PulseClientConfig, IncludesTheFileLibpulseWouldReadThenTurnsSharedMemoryOff) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made, empty
    // In the order client_config, config_path, home, system_file; an empty string is a place not
    // given.
    ClientConfigPlaces places;       // relative to the directory
    // In the order of the expected include lines: the chosen file first, then its drop-ins.
    std::vector<std::string> included;
  };
  const Case cases[] = {
      {"the named file, and its drop-ins in byte order; other names skipped",
       {"my.conf", "my.conf.d/b.conf", "my.conf.d/A.conf", "my.conf.d/notes.txt", "my.conf.d/.conf",
        "home/.config/pulse/client.conf", "etc/client.conf"},
       {"my.conf", "", "home", "etc/client.conf"},
       {"my.conf", "my.conf.d/A.conf", "my.conf.d/b.conf"}},
      {"the named file even where it is missing: libpulse reads nothing then",
       {"home/.config/pulse/client.conf", "etc/client.conf"},
       {"missing.conf", "", "home", "etc/client.conf"},
       {"missing.conf"}},
      {"the configuration directory's file",
       {"conf/client.conf", "home/.config/pulse/client.conf", "etc/client.conf"},
       {"", "conf", "home", "etc/client.conf"},
       {"conf/client.conf"}},
      {"the system's when the configuration directory has none, not the home's",
       {"home/.config/pulse/client.conf", "etc/client.conf", "etc/client.conf.d/x.conf"},
       {"", "conf", "home", "etc/client.conf"},
       {"etc/client.conf", "etc/client.conf.d/x.conf"}},
      {"the older place in the home first",
       {"home/.pulse/client.conf", "home/.config/pulse/client.conf", "etc/client.conf"},
       {"", "", "home", "etc/client.conf"},
       {"home/.pulse/client.conf"}},
      {"the newer place in the home, with its drop-ins",
       {"home/.config/pulse/client.conf", "home/.config/pulse/client.conf.d/50-mine.conf",
        "etc/client.conf"},
       {"", "", "home", "etc/client.conf"},
       {"home/.config/pulse/client.conf", "home/.config/pulse/client.conf.d/50-mine.conf"}},
      {"the system's when the home has none",
       {"etc/client.conf"},
       {"", "", "home", "etc/client.conf"},
       {"etc/client.conf"}},
      {"nothing when no file exists", {}, {"", "", "home", "etc/client.conf"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const std::string& file : c.files) {
      Touch(dir.Path(file));
    }
    // An empty name stays empty; joined to the directory, it would turn a place not given into a
    // real path.
    const auto in_dir = [&](const std::string& name) {
      return name.empty() ? name : dir.Path(name);
    };
    const ClientConfigPlaces places{in_dir(c.places.client_config), in_dir(c.places.config_path),
                                    in_dir(c.places.home), in_dir(c.places.system_file)};
    std::string expected;
    for (const std::string& file : c.included) {
      expected += ".include " + dir.Path(file) + "\n";
    }
    // The setting comes after the includes so that it holds over a value from an included file.
    // With nothing to include, it is the whole text.
    EXPECT_EQ(ClientConfigWithoutSharedMemory(places), expected + "enable-shm = no\n");
  }
}

// A name the configuration's syntax would change (a comment sign or a line
// break cuts the line, surrounding blanks are dropped, a relative name is
// taken from elsewhere) leaves the configuration alone.
TEST(PulseClientConfig, LeavesTheConfigurationAloneForANameItCannotWrite) {
  test::TempDir dir;
  // Written out raw, the name with the line break would add a line of its own that turns shared
  // memory on.
  for (const std::string name :
       {"a#b.conf", "a;b.conf", "a\nenable-shm = yes", "a.conf ", "drop.conf.d/x#y.conf"}) {
    SCOPED_TRACE(name);
    Touch(dir.Path(name));
    // For the drop-in case the main file's name is fine and only the drop-in's is not: one name
    // that cannot be written is enough to give up the whole text.
    const std::string named = name.starts_with("drop") ? dir.Path("drop.conf") : dir.Path(name);
    if (name.starts_with("drop")) {
      Touch(named);
    }
    // An empty text means no configuration at all, unlike the case without files, which still
    // gives the shared memory line.
    EXPECT_EQ(ClientConfigWithoutSharedMemory({named, "", "", ""}), "");
  }
  EXPECT_EQ(ClientConfigWithoutSharedMemory({"relative.conf", "", "", ""}), "");
}

// While the override lives, PULSE_CLIENTCONFIG names a file holding the
// configuration for this process; afterwards it is as it was, set or not.
TEST(PulseClientConfig, OverrideNamesTheConfigurationWhileItLivesThenRestoresTheVariable) {
  test::TempDir dir;
  Touch(dir.Path("mine.conf"));
  // The order matters: the round with the variable set comes last and leaves it set for the check
  // after the loop.
  for (const bool set_before : {false, true}) {
    SCOPED_TRACE(set_before ? "set before" : "not set before");
    if (set_before) {
      setenv("PULSE_CLIENTCONFIG", dir.Path("mine.conf").c_str(), 1);
    } else {
      unsetenv("PULSE_CLIENTCONFIG");
    }
    // Computed before the override exists, because the places come from the environment and the
    // variable would then name the override's own file. The text depends on the machine's files
    // when the variable is not set, so it cannot be a fixed string.
    const std::string expected = ClientConfigWithoutSharedMemory(ClientConfigPlacesOfThisProcess());
    {
      // The inner block ends the override's life before the variable is looked at again.
      const ClientConfigOverride override_config;
      ASSERT_TRUE(override_config.Active());
      const char* named = std::getenv("PULSE_CLIENTCONFIG");
      ASSERT_NE(named, nullptr);
      EXPECT_EQ(ReadAll(named), expected);
    }
    // Looked up anew, since a pointer from getenv may no longer be valid once the environment has
    // changed.
    const char* after = std::getenv("PULSE_CLIENTCONFIG");
    if (set_before) {
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(std::string(after), dir.Path("mine.conf"));
    } else {
      EXPECT_EQ(after, nullptr);
    }
  }
  // Shows that the variable is really read: the comparisons in the loop would also hold if it were
  // ignored both times.
  EXPECT_NE(ClientConfigWithoutSharedMemory(ClientConfigPlacesOfThisProcess())
                .find(".include " + dir.Path("mine.conf") + "\n"),
            std::string::npos);
  // Later tests in the same process would otherwise see a path into a directory that is gone.
  unsetenv("PULSE_CLIENTCONFIG");
}
