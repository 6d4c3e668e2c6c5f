#pragma once

#include <string>
#include <vector>

namespace classes {

// Argument `index` of the process's command line: where the system keeps
// it as one string, split by ParamStrOfCommandLine; otherwise as the system
// split it, empty arguments skipped (an empty quoted argument is no
// argument). Argument 0 is the program's path. With an empty argument 0, or
// no argument `index`, the result is empty.
std::string ParamStr(int index);

// The same rule over a given vector.
std::string ParamStrOf(const std::vector<std::string>& argv, int index);

// Argument `index` of a command line kept as one 8-bit string, split by the
// system's rules: between arguments every character from 1 to 32 and every
// pair of adjacent double quotes is skipped; an argument ends at the first
// character of 32 or less outside double quotes; a double quote opens a
// stretch that runs to the next one (or the end), whose characters belong
// to the argument and whose quotes are dropped; a lead byte (`is_lead_byte`)
// takes the byte after it with it, so a trail byte is never a quote or a
// separator. Argument 0 is the program's path; with an empty argument 0, or
// no argument `index`, the result is empty. Pure: the Windows build applies
// it to the process's command line.
std::string ParamStrOfCommandLine(const std::string& command_line, int index,
                                  bool (*is_lead_byte)(unsigned char));

// True only when `name` finds an existing entry that is not a directory,
// following symbolic links (a dangling link finds nothing). False for the
// empty name.
bool FileExists(const std::string& name);

}  // namespace classes
