/*
 * Records main's arguments for CommandLineArguments, but asks Windows directly for the raw command
 * line, the lead bytes and the executable's path, so those do not depend on StartProcess.
 */
#include <windows.h>

#include <cstdio>

#include "process.h"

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
  const char* line = GetCommandLineA();
  return std::string(line != nullptr ? line : "");
}

bool IsLeadByte(unsigned char byte) {
  return IsDBCSLeadByte(byte) != FALSE;
}

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    // A length equal to the buffer's size means the path was cut short, so the buffer doubles,
    // from 260 to 520 at first, and the call is repeated. A smaller length leaves out the
    // terminating null, so it is the path's own.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

const char* PathSeparators() {
  return "\\/:";
}

[[noreturn]] void EndProcess(int status) {
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace os
