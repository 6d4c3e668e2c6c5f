#pragma once

#include <string>
#include <vector>

namespace classes {

// Argument `index` of the process's command line as the system split it:
// argument 0 is the program's path; empty arguments are skipped (an empty
// quoted argument is no argument). With an empty argument 0, or no argument
// `index`, the result is empty.
std::string ParamStr(int index);

// The same rule over a given vector.
std::string ParamStrOf(const std::vector<std::string>& argv, int index);

// True only when `name` finds an existing entry that is not a directory,
// following symbolic links (a dangling link finds nothing). False for the
// empty name.
bool FileExists(const std::string& name);

}  // namespace classes
