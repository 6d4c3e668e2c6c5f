/*
 * Holds the application object in one static owner, which StartUp fills after recording the
 * command line and ShutDown empties.
 */
#include "startup.h"

#include <memory>

#include "application.h"
#include "command_line.h"

namespace platform {
namespace {
std::unique_ptr<TApplication>& ApplicationObject() {
  static std::unique_ptr<TApplication> application;
  return application;
}
}  // namespace

void StartUp(int argc, const char* const* argv) {
  SetCommandLine(argc, argv);
  ApplicationObject() = std::make_unique<TApplication>(argc > 0 ? argv[0] : "");
}

int ShutDown() {
  // Read first, because the reset destroys the object that holds the code.
  const int status = Application != nullptr ? Application->ExitCode() : 0;
  ApplicationObject().reset();
  return status;
}

}  // namespace platform
