#pragma once

namespace os {

// The decoding libraries print of their own accord (mpg123's warnings
// through libsndfile, readers that write on the standard output), while the
// program says what it has to say in one line on the standard error stream.
// From this call on, the standard output and the standard error stream lead
// to /dev/null for everything in the process, and the program's own line goes
// to the standard error stream it was started with (ErrorLineDescriptor). A
// build with the sanitizers keeps the standard error stream as it is: their
// reports go there. Main thread, before any library is loaded; once.
void KeepStandardStreamsFromLibraries();

// Where the program's error line goes: the standard error stream it was
// started with, or -1 when it was started without one.
int ErrorLineDescriptor();

}  // namespace os
