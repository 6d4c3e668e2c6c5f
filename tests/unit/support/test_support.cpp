/*
 * Creates a uniquely named directory for a test and removes it with its contents on destruction.
 */
#include "test_support.h"

#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <stdexcept>

namespace test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a name of the process's own, tried until it is new.
  static unsigned counter = 0;
  for (;;) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("chimelet-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++counter));
    // False means the name is taken, so the next number is tried; other errors throw and end the
    // loop.
    if (std::filesystem::create_directory(path)) {
      path_ = path.generic_string();
      return;
    }
  }
#else
  // mkdtemp writes the final name over the X's, so the string must be modifiable.
  std::string pattern = (std::filesystem::temp_directory_path() / "chimelet-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test
