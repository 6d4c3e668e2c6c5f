/*
 * Keeps a copy of the process's arguments and looks them up by index, passing over empty ones.
 */
#include "command_line.h"

namespace platform {
namespace {
std::vector<std::string>& RecordedArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string>& arguments = RecordedArguments();
  arguments.clear();
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    arguments.emplace_back(argv[i]);
  }
}

std::string ParamStr(int index) {
  return ParamStrOf(RecordedArguments(), index);
}

std::string ParamStrOf(const std::vector<std::string>& argv, int index) {
  // An empty program name makes every index, not just 0, give an empty string.
  if (index < 0 || argv.empty() || argv.front().empty()) {
    return {};
  }
  if (index == 0) {
    return argv.front();
  }
  int seen = 0;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    // Empty arguments take no number: in {"prog", "", "a"}, index 1 is "a".
    if (!argv[i].empty() && ++seen == index) {
      return argv[i];
    }
  }
  return {};
}

}  // namespace platform
