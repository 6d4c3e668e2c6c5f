#include "alsa_output.h"
#include "audio_output.h"
#include "pulse_output.h"

#include <memory>

namespace platform {
namespace {

class SystemOutputProvider final : public OutputProvider {
 public:
  // Loading the client library and connecting take tens of milliseconds;
  // done while the program waits for its start, Open only has to create the
  // stream.
  void Prepare(const std::string& application_name) override {
    if (prepared_ == nullptr) {
      prepared_ = std::make_unique<PulseConnection>(application_name, kConnectTimeout);
    }
  }

  OutputOpenResult Open(const OutputRequest& request) override {
    std::unique_ptr<PulseConnection> connection = std::move(prepared_);
    if (connection == nullptr || connection->ApplicationName() != request.application_name) {
      connection = std::make_unique<PulseConnection>(request.application_name, kConnectTimeout);
    }
    OutputOpenResult server = OpenPulseOutput(std::move(connection), request);
    if (server.output) {
      return server;
    }
    OutputOpenResult alsa = OpenAlsaOutput(request, kAlsaOpenTimeout);
    if (alsa.output) {
      return alsa;
    }
    return {nullptr, "sound server: " + server.error + "; ALSA: " + alsa.error};
  }

 private:
  std::unique_ptr<PulseConnection> prepared_;
};

}  // namespace

std::unique_ptr<OutputProvider> SystemOutputs() {
  return std::make_unique<SystemOutputProvider>();
}

}  // namespace platform
