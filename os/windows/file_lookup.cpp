#include <windows.h>

#include "file_lookup.h"

namespace os {

FileKind LookUpFile(const std::string& name) {
  // A name with wildcard characters names no file: it is never matched as a
  // pattern against the directory.
  if (name.empty() || name.find_first_of("*?") != std::string::npos) {
    return FileKind::kNone;
  }
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return FileKind::kNone;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kOther;
}

}  // namespace os
