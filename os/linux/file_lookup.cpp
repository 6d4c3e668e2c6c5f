#include "file_lookup.h"

#include <sys/stat.h>

namespace platform {

bool FileExists(const std::string& name) {
  struct stat status {};
  return !name.empty() && stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

}  // namespace platform
