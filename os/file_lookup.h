#pragma once

#include <string>

namespace os {

enum class FileKind { kNone, kDirectory, kOther };

// What `name` finds in the file system, following symbolic links (a dangling
// link finds nothing). The name is looked up as it stands: no pattern is
// matched, so a name holding wildcard characters finds only an entry of
// exactly that name. kNone for the empty name. Any thread.
FileKind LookUpFile(const std::string& name);

}  // namespace os
