#include "startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "command_line.h"
#include "media_layer.h"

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

namespace platform {
namespace {
// What start-up sets up, torn down by ShutDown in the reverse order.
struct Platform {
  std::unique_ptr<MediaLayer> media_layer;
  std::unique_ptr<TApplication> application;
};

Platform& ThePlatform() {
  static Platform platform;
  return platform;
}
}  // namespace

void StartUp(int argc, const char* const* argv) {
  SetCommandLine(argc, argv);
  Platform& platform = ThePlatform();
  // The file to play is named on the command line; knowing its name early
  // lets the media layer ready the decoder for it while the program waits.
  platform.media_layer =
      SystemMediaLayer(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  SetDefaultMediaLayer(platform.media_layer.get());
  platform.application = std::make_unique<TApplication>(argc > 0 ? argv[0] : "");
}

int ShutDown() {
  Platform& platform = ThePlatform();
  const int status = Application != nullptr ? Application->ExitCode() : 0;
  platform.application.reset();
  SetDefaultMediaLayer(nullptr);
  platform.media_layer.reset();
  return status;
}

[[noreturn]] void EndProcess(int status) {
  std::fflush(nullptr);
#ifdef CHIMELET_LEAK_CHECK
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace platform
