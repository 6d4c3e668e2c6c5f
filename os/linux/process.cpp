/*
 * Holds a copy of main's arguments for as long as the process runs, and supplies the Linux answers
 * to the questions about command line, code page and paths. StartProcess fills one function-local
 * vector that CommandLineArguments and ExecutablePath read, so both give empty results until it
 * has run.
 */
#include "process.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define CHIMELET_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHIMELET_LEAK_CHECK 1
#endif
#endif
#ifdef CHIMELET_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace os {
namespace {
std::vector<std::string>& RecordedArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
}  // namespace

void StartProcess(int argc, const char* const* argv) {
  std::vector<std::string>& arguments = RecordedArguments();
  arguments.clear();
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    arguments.emplace_back(argv[i]);
  }
}

const std::vector<std::string>& CommandLineArguments() {
  return RecordedArguments();
}

std::optional<std::string> CommandLineText() {
  return std::nullopt;
}

bool IsLeadByte(unsigned char) {
  return false;
}

const char* PathSeparators() {
  return "/";
}

std::string ExecutablePath() {
  const std::vector<std::string>& arguments = RecordedArguments();
  return arguments.empty() ? std::string() : arguments.front();
}

[[noreturn]] void EndProcess(int status) {
  // _Exit is not bound to flush the stdio buffers, so output still waiting in them could be lost
  // without this.
  std::fflush(nullptr);
#ifdef CHIMELET_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace os
