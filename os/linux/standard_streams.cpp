/*
 * Swaps descriptors 1 and 2 for /dev/null with dup2, the second only in builds without sanitizers
 * or when it was closed, and keeps in error_line where the original error stream can still be
 * reached.
 */
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define CHIMELET_SANITIZER_REPORTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define CHIMELET_SANITIZER_REPORTS 1
#endif
#endif

namespace os {
namespace {
int error_line = STDERR_FILENO;
bool kept = false;
}  // namespace

void KeepStandardStreamsFromLibraries() {
  if (kept) {
    return;
  }
  kept = true;
  // Asked before the open below, which takes the lowest free descriptor: with stream 2 closed at
  // the start, /dev/null could land on 2 and pass for an error stream.
  const bool had_error_stream = fcntl(STDERR_FILENO, F_GETFD) >= 0;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    return;
  }
  std::fflush(stdout);
  if (null != STDOUT_FILENO) {
    dup2(null, STDOUT_FILENO);
  }
#ifndef CHIMELET_SANITIZER_REPORTS
  if (!had_error_stream) {
    error_line = -1;
  } else {
    error_line = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  if (null != STDERR_FILENO) {
    dup2(null, STDERR_FILENO);
  }
#else
  if (!had_error_stream) {
    error_line = -1;
    dup2(null, STDERR_FILENO);
  }
#endif
  // A descriptor from 0 to 2 now serves as a standard stream itself, so only a higher one is
  // surplus.
  if (null > STDERR_FILENO) {
    ::close(null);
  }
}

int ErrorLineDescriptor() {
  return error_line;
}

}  // namespace os
