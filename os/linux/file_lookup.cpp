/*
 * Classifies a name with a single stat call; any failure, even denied access, gives kNone.
 */
#include "file_lookup.h"

#include <sys/stat.h>

namespace os {

FileKind LookUpFile(const std::string& name) {
  struct stat status {};
  if (name.empty() || stat(name.c_str(), &status) != 0) {
    return FileKind::kNone;
  }
  return S_ISDIR(status.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

}  // namespace os
