#pragma once

namespace platform {

// The platform's start-up: records the command line and creates the
// application object (`Application`). Called first thing by the program.
void StartUp(int argc, const char* const* argv);

// The platform's shutdown: destroys the application object and with it every
// form and component (an open media device is closed), and returns the
// status the process exits with.
int ShutDown();

// Ends the process with `status`, after ShutDown: flushes the C library's
// output streams and ends without running exit handlers or static
// destructors. ShutDown has torn the program down already; what is left are
// those of the libraries the program loaded at run time, some thirty with
// their dependencies, which only free memory the process is about to give
// back whole, and running them brought their clean-up code into memory
// first: up to a quarter of a megabyte of peak resident memory and a third
// of a millisecond, for nothing. In a build with LeakSanitizer, its leak
// check runs first, as it would have at exit. Never returns.
[[noreturn]] void EndProcess(int status);

}  // namespace platform
