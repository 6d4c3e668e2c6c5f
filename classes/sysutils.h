#pragma once

#include <string>
#include <vector>

namespace platform {

// Records the program's argument vector as the system passed it to main.
void SetCommandLine(int argc, const char* const* argv);

// Argument `index` of the recorded command line. The system has already split
// the command line, so this reads the vector: argument 0 is the program's
// path; empty arguments are skipped (an empty quoted argument is no
// argument). With an empty argument 0, or no argument `index`, the result is
// empty.
std::string ParamStr(int index);

// The same rule over a given vector.
std::string ParamStrOf(const std::vector<std::string>& argv, int index);

}  // namespace platform
