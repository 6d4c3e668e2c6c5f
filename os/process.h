#pragma once

#include <optional>
#include <string>
#include <vector>

namespace os {

// Records what the process was started with. Called first thing, on the main
// thread, with main's arguments.
void StartProcess(int argc, const char* const* argv);

// The command line as the system splits it: argument 0 is the program's path
// as started. Empty before StartProcess.
const std::vector<std::string>& CommandLineArguments();

// The command line as one 8-bit string, where the system keeps it so and
// leaves the splitting to the program (Windows: GetCommandLineA); nothing
// where the system passes the arguments already split (Linux).
std::optional<std::string> CommandLineText();

// Whether `byte` is the lead byte of a two-byte character in the system's
// 8-bit code page (IsDBCSLeadByte on Windows); false where the code page has
// no such characters.
bool IsLeadByte(unsigned char byte);

// The path of the program's executable, as started.
std::string ExecutablePath();

// The characters after which a path's file name starts: "/" on Linux; the
// directory separators and the drive's colon on Windows.
const char* PathSeparators();

// Ends the process with `status`: flushes the C library's output streams and
// ends without running exit handlers or static destructors (the program has
// torn itself down already; what is left are the libraries' own, which only
// free memory the process gives back whole). In a build with LeakSanitizer
// its leak check runs first, as it would have at exit. Never returns.
[[noreturn]] void EndProcess(int status);

}  // namespace os
