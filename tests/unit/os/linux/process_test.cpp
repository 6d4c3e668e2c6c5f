#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "process.h"

namespace os {
namespace {

// The process ends without the C library's exit handlers, so nothing else
// would write out what still waits in an output stream's buffer; and the
// status given is the one the process ends with.
TEST(EndProcessDeathTest, WritesOutBufferedOutputAndEndsWithTheStatusGiven) {
  struct Case {
    int status;
    const char* text;
  };
  for (const Case& c : {Case{0, "played to the end"}, Case{1, "the playback was interrupted"}}) {
    EXPECT_EXIT(
        {
          // A stream of its own on the standard error, fully buffered.
          FILE* buffered = fdopen(dup(STDERR_FILENO), "w");
          static char buffer[BUFSIZ];
          std::setvbuf(buffered, buffer, _IOFBF, sizeof buffer);
          std::fputs(c.text, buffered);
          EndProcess(c.status);
        },
        testing::ExitedWithCode(c.status), c.text);
  }
}

}  // namespace
}  // namespace os
