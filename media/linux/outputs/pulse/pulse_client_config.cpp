#include "pulse_client_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace media {
namespace {

constexpr const char* kVariable = "PULSE_CLIENTCONFIG";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool Readable(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

bool Missing(const std::string& path) {
  return access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}

// Whether `file` can be named on an `.include` line and be read as it is:
// the line ends at a line break and at a comment sign ('#' or ';'), white
// space around the name is dropped, and a relative name is taken from the
// including file's directory.
bool CanBeIncluded(const std::string& file) {
  constexpr std::string_view kSpace = " \t";
  return file.starts_with('/') && file.find_first_of("\n\r#;") == std::string::npos &&
         kSpace.find(file.back()) == std::string_view::npos;
}

// `path` from the working directory when it is relative, as libpulse opens
// it (left relative when the directory is unknown).
std::string Absolute(const std::string& path) {
  if (path.empty() || path.starts_with('/')) {
    return path;
  }
  std::vector<char> directory(4096);
  if (getcwd(directory.data(), directory.size()) == nullptr) {
    return path;
  }
  return std::string(directory.data()) + "/" + path;
}

// The file libpulse reads, or empty for none.
std::string MainFile(const ClientConfigPlaces& places) {
  if (!places.client_config.empty()) {
    return places.client_config;
  }
  std::vector<std::string> own;
  if (!places.config_path.empty()) {
    own.push_back(places.config_path + "/client.conf");
  } else if (!places.home.empty()) {
    own.push_back(places.home + "/.pulse/client.conf");
    own.push_back(places.home + "/.config/pulse/client.conf");
  } else {
    return {};
  }
  for (const std::string& file : own) {
    if (Readable(file)) {
      return file;
    }
  }
  // One that exists but cannot be read is libpulse's last word: it reads
  // no file at all then, and neither will the include.
  if (!Missing(own.back())) {
    return own.back();
  }
  return Missing(places.system_file) ? std::string() : places.system_file;
}

// The `*.conf` files in `directory`, by name in byte order.
std::vector<std::string> DropIns(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name.size() > 5 && name.ends_with(".conf")) {
        names.emplace_back(name);
      }
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    name.insert(0, directory + "/");
  }
  return names;
}

}  // namespace

ClientConfigPlaces ClientConfigPlacesOfThisProcess() {
  ClientConfigPlaces places{Absolute(Environment(kVariable)),
                            Absolute(Environment("PULSE_CONFIG_PATH")),
                            Absolute(Environment("HOME")), "/etc/pulse/client.conf"};
  if (places.home.empty()) {
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
      places.home = user->pw_dir;
    }
  }
  return places;
}

std::string ClientConfigWithoutSharedMemory(const ClientConfigPlaces& places) {
  std::string text;
  if (const std::string main_file = MainFile(places); !main_file.empty()) {
    std::vector<std::string> files = DropIns(main_file + ".d");
    files.insert(files.begin(), main_file);
    for (const std::string& file : files) {
      if (!CanBeIncluded(file)) {
        return {};
      }
      text += ".include " + file + "\n";
    }
  }
  return text + "enable-shm = no\n";
}

ClientConfigOverride::ClientConfigOverride() {
  const std::string text = ClientConfigWithoutSharedMemory(ClientConfigPlacesOfThisProcess());
  if (text.empty()) {
    return;
  }
  const int fd = memfd_create("chimelet-client.conf", MFD_CLOEXEC);
  if (fd < 0) {
    return;
  }
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || !Readable(name)) {
    close(fd);
    return;
  }
  if (const char* previous = std::getenv(kVariable)) {
    had_previous_ = true;
    previous_ = previous;
  }
  setenv(kVariable, name.c_str(), 1);
  fd_ = fd;
}

ClientConfigOverride::~ClientConfigOverride() {
  if (fd_ < 0) {
    return;
  }
  if (had_previous_) {
    setenv(kVariable, previous_.c_str(), 1);
  } else {
    unsetenv(kVariable);
  }
  close(fd_);
}

}  // namespace media
