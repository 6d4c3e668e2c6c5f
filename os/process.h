#pragma once

#include <string>
#include <vector>

namespace os {

// Records what the process was started with. Called first thing, on the main
// thread, with main's arguments.
void StartProcess(int argc, const char* const* argv);

// The command line as the system splits it: argument 0 is the program's path
// as started. Empty before StartProcess.
const std::vector<std::string>& CommandLineArguments();

// The path of the program's executable, as started.
std::string ExecutablePath();

// Ends the process with `status`: flushes the C library's output streams and
// ends without running exit handlers or static destructors (the program has
// torn itself down already; what is left are the libraries' own, which only
// free memory the process gives back whole). In a build with LeakSanitizer
// its leak check runs first, as it would have at exit. Never returns.
[[noreturn]] void EndProcess(int status);

}  // namespace os
