#include "startup.h"

#include <memory>
#include <string>
#include <vector>

#include "application.h"
#include "media_layer.h"
#include "media_player.h"
#include "process.h"

namespace classes {
namespace {
// What start-up sets up, torn down by ShutDown in the reverse order.
struct Runtime {
  std::unique_ptr<media::MediaLayer> media_layer;
  std::unique_ptr<TApplication> application;
};

Runtime& TheRuntime() {
  static Runtime runtime;
  return runtime;
}
}  // namespace

void StartUp(int argc, const char* const* argv) {
  os::StartProcess(argc, argv);
  Runtime& runtime = TheRuntime();
  const std::vector<std::string>& arguments = os::CommandLineArguments();
  // The file to play is named on the command line; knowing its name early
  // lets the media layer ready itself for it while the program waits.
  runtime.media_layer = media::SystemMediaLayer(
      arguments.empty() ? std::vector<std::string>()
                        : std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  TMediaPlayer::SetDefaultMediaLayer(runtime.media_layer.get());
  runtime.application = std::make_unique<TApplication>(os::ExecutablePath());
}

int ShutDown() {
  Runtime& runtime = TheRuntime();
  const int status = Application != nullptr ? Application->ExitCode() : 0;
  runtime.application.reset();
  TMediaPlayer::SetDefaultMediaLayer(nullptr);
  runtime.media_layer.reset();
  return status;
}

}  // namespace classes
