// timed_run: runs one command and reports what it cost, for bench/run.
//
//   timed_run RESULT_FILE PROGRAM [ARGUMENT...]
//
// Starts PROGRAM (looked up in PATH) with this process's environment and open
// files, waits for it, and writes one line to RESULT_FILE:
//
//   START_NS END_NS USER_US SYSTEM_US PEAK_RSS_KB
//
// START_NS is CLOCK_MONOTONIC just before the program is started and END_NS
// just after it has been reaped, so their difference is the program's own
// wall time, without the cost of starting this helper. The rest is the
// kernel's account of the program (wait4): its CPU time and its peak
// resident memory. The helper is small, so the peak it leaves in the
// program's account until the program's exec stays far below any player's.
//
// Exits with the program's status (128 + the signal's number when a signal
// ended it), or 127 when it could not be started (with the reason on stderr,
// and no result written).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

long long Nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

long long Microseconds(const timeval& time) {
  return static_cast<long long>(time.tv_sec) * 1000000LL + time.tv_usec;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: timed_run RESULT_FILE PROGRAM [ARGUMENT...]\n");
    return 127;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
      error != 0) {
    std::fprintf(stderr, "timed_run: cannot start %s: %s\n", argv[2], std::strerror(error));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "timed_run: wait4: %s\n", std::strerror(errno));
      return 127;
    }
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);

  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::fprintf(stderr, "timed_run: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 127;
  }
  std::fprintf(result, "%lld %lld %lld %lld %ld\n", Nanoseconds(start), Nanoseconds(end),
               Microseconds(usage.ru_utime), Microseconds(usage.ru_stime), usage.ru_maxrss);
  std::fclose(result);
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}
