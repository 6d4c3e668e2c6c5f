#include "sysutils.h"

#include "file_lookup.h"
#include "process.h"

namespace classes {

std::string ParamStr(int index) {
  return ParamStrOf(os::CommandLineArguments(), index);
}

std::string ParamStrOf(const std::vector<std::string>& argv, int index) {
  if (index < 0 || argv.empty() || argv.front().empty()) {
    return {};
  }
  if (index == 0) {
    return argv.front();
  }
  int seen = 0;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (!argv[i].empty() && ++seen == index) {
      return argv[i];
    }
  }
  return {};
}

bool FileExists(const std::string& name) {
  return os::LookUpFile(name) == os::FileKind::kOther;
}

}  // namespace classes
