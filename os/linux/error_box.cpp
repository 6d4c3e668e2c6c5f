#include "error_box.h"
#include "error_line.h"

#include "standard_streams.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace os {
namespace {

bool GraphicalSessionPresent() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Runs `arguments` (looked up on PATH) with its standard streams on /dev/null
// and waits for it to end. Returns false when it could not be started.
bool RunAndWait(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return false;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool that exists but could not run (127: exec failed in the child)
  // counts as not started, so that the next tool is tried.
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

}  // namespace

void WriteErrorLine(const std::string& title, const std::string& text) {
  const std::string line = title + ": " + OneLine(text) + "\n";
  const int descriptor = ErrorLineDescriptor();
  std::fflush(stderr);
  // One write, so that the line stays whole beside anything else written to
  // the same stream.
  for (std::size_t written = 0; descriptor >= 0 && written < line.size();) {
    const ssize_t wrote = ::write(descriptor, line.data() + written, line.size() - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      break;
    }
    written += static_cast<std::size_t>(wrote);
  }
}

void ShowErrorBox(WindowHandle /*owner*/, const std::string& title, const std::string& text) {
  WriteErrorLine(title, text);
  if (!GraphicalSessionPresent()) {
    return;
  }
  if (RunAndWait({"zenity", "--error", "--no-markup", "--title", title, "--text", text})) {
    return;
  }
  RunAndWait({"kdialog", "--title", title, "--error", text});
}

}  // namespace os
