#pragma once

#include <string>

namespace platform {

// True only when `name` finds an existing entry that is not a directory,
// following symbolic links (a dangling link finds nothing). False for the
// empty name.
bool FileExists(const std::string& name);

}  // namespace platform
