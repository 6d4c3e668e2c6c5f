/*
 * Checks when media::LocalServerSocketExists answers true, first with PULSE_SERVER set and then
 * without it. Both tests build plain files in a temporary directory, point the environment at them
 * through ScopedEnvironment and walk a table of cases. The environment belongs to the whole
 * process, so the changes made for one case are undone before the next begins.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "file_lookup.h"
#include "pulse_server_socket.h"
#include "test_support.h"

namespace {

// Sets (or, with nullopt, removes) an environment variable for a scope and
// puts the old value back afterwards.
class ScopedEnvironment {
 public:
  // The old value is copied before Set runs, since setenv and unsetenv may invalidate the pointer
  // that getenv returned. If the variable was not set, old_ stays empty and the destructor removes
  // the variable again.
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) {
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnvironment() { Set(old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Kept as a pointer, not copied: the name must outlive the object, as the string literals passed
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LocalServerSocketExists, FindsTheSocketsThatPulseServerNames) {
  test::TempDir dir;
  const std::string socket = dir.Path("native");
  std::ofstream(socket) << "";  // any entry that is not a directory stands for it
  const std::string missing = dir.Path("gone");
  ScopedEnvironment no_runtime("PULSE_RUNTIME_PATH", std::nullopt);

  const struct {
    std::string servers;
    bool exists;
  } cases[] = {
      {"unix:" + socket, true},
      {socket, true},
      {"unix:" + missing, false},
      {missing, false},
      {"{0123456789abcdef}unix:" + socket, true},
      {"{unterminated unix:" + socket, true},  // the first entry is void, the second counts
      {"tcp:localhost:4713", false},
      {"localhost", false},
      {"tcp:localhost unix:" + socket, true},
      {"  unix:" + missing + "\t unix:" + socket + "  ", true},
      {"unix:" + missing + " tcp:localhost", false},
      {"unix:" + dir.path(), false},  // a directory is no socket
      {"unix:", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    ScopedEnvironment server("PULSE_SERVER", c.servers);
    EXPECT_EQ(media::LocalServerSocketExists(), c.exists) << "PULSE_SERVER=" << c.servers;
  }
}

TEST(LocalServerSocketExists, WithoutPulseServerLooksInTheRuntimeDirectories) {
  // The cases that expect false need both of these fixed paths to be absent, and the test cannot
  // move them elsewhere, so it skips.
  if (os::LookUpFile("/run/pulse/native") != os::FileKind::kNone ||
      os::LookUpFile("/var/run/pulse/native") != os::FileKind::kNone) {
    GTEST_SKIP() << "a system-wide server socket exists on this machine";
  }
  test::TempDir dir;
  // mkdir makes one level at a time, so session must come before session/pulse.
  ASSERT_EQ(mkdir(dir.Path("session").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.Path("session/pulse").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.Path("runtime").c_str(), 0700), 0);
  ScopedEnvironment no_server("PULSE_SERVER", std::nullopt);

  // In the last row both sockets are there but neither variable leads to them, so the answer is
  // false.
  const struct {
    std::optional<std::string> pulse_runtime_path;
    std::optional<std::string> xdg_runtime_dir;
    bool with_sockets;
    bool exists;
  } cases[] = {
      {std::nullopt, dir.Path("session"), true, true},
      {std::nullopt, dir.Path("session"), false, false},
      {dir.Path("runtime"), std::nullopt, true, true},
      {dir.Path("runtime"), dir.Path("session"), false, false},
      {std::nullopt, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    // Files outlive the case that made them, so each case creates or removes both: the second must
    // delete what the first wrote.
    const std::string sockets[] = {dir.Path("session/pulse/native"), dir.Path("runtime/native")};
    for (const std::string& socket : sockets) {
      if (c.with_sockets) {
        std::ofstream(socket) << "";
      } else {
        std::remove(socket.c_str());
      }
    }
    ScopedEnvironment runtime("PULSE_RUNTIME_PATH", c.pulse_runtime_path);
    ScopedEnvironment session("XDG_RUNTIME_DIR", c.xdg_runtime_dir);
    EXPECT_EQ(media::LocalServerSocketExists(), c.exists)
        << "PULSE_RUNTIME_PATH=" << c.pulse_runtime_path.value_or("(unset)")
        << " XDG_RUNTIME_DIR=" << c.xdg_runtime_dir.value_or("(unset)")
        << (c.with_sockets ? " with" : " without") << " sockets";
  }
}

}  // namespace
