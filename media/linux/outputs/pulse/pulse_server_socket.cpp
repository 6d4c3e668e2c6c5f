#include "pulse_server_socket.h"

#include "file_lookup.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace media {
namespace {

// Whether the path finds an entry that is not a directory (a socket, here).
bool EntryExists(const std::string& path) {
  return os::LookUpFile(path) == os::FileKind::kOther;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// One entry of PULSE_SERVER: "unix:/path", "/path", or a network address,
// each perhaps after a "{machine id}" that limits it to one machine.
bool EntryIsExistingSocket(std::string entry) {
  if (!entry.empty() && entry.front() == '{') {
    const std::size_t end = entry.find('}');
    entry = end == std::string::npos ? std::string() : entry.substr(end + 1);
  }
  constexpr std::string_view kUnix = "unix:";
  if (entry.compare(0, kUnix.size(), kUnix) == 0) {
    return EntryExists(entry.substr(kUnix.size()));
  }
  if (!entry.empty() && entry.front() == '/') {
    return EntryExists(entry);
  }
  return false;
}

}  // namespace

bool LocalServerSocketExists() {
  if (const std::string servers = Environment("PULSE_SERVER"); !servers.empty()) {
    // Entries are separated by white space. (No string streams here: they
    // would bring the locale machinery into the program for this alone.)
    constexpr std::string_view kSpace = " \t\n";
    for (std::size_t begin = servers.find_first_not_of(kSpace); begin != std::string::npos;) {
      const std::size_t end = servers.find_first_of(kSpace, begin);
      if (EntryIsExistingSocket(servers.substr(begin, end - begin))) {
        return true;
      }
      begin = servers.find_first_not_of(kSpace, end);
    }
    return false;
  }
  if (const std::string runtime = Environment("PULSE_RUNTIME_PATH");
      !runtime.empty() && EntryExists(runtime + "/native")) {
    return true;
  }
  if (const std::string runtime = Environment("XDG_RUNTIME_DIR");
      !runtime.empty() && EntryExists(runtime + "/pulse/native")) {
    return true;
  }
  return EntryExists("/run/pulse/native") || EntryExists("/var/run/pulse/native");
}

}  // namespace media
