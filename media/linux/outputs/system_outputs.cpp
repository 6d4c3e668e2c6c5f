#include "system_outputs.h"

#include "alsa_output.h"
#include "pulse_output.h"

#include <memory>
#include <optional>

namespace media {
namespace {

class SystemOutputProvider final : public OutputProvider {
 public:
  // Loading the client library, connecting and, for the likely request,
  // setting a stream up (which takes longer on PipeWire) are done while the
  // program waits for its start: Open then only takes that stream, or
  // creates one for another request.
  void Prepare(const std::string& application_name,
               const std::optional<OutputRequest>& likely) override {
    if (prepared_ == nullptr) {
      prepared_ = std::make_unique<PreparedPulseOutput>(
          std::make_unique<PulseConnection>(application_name, kConnectTimeout), likely);
    }
  }

  OutputOpening Open(const OutputRequest& request) override {
    std::unique_ptr<PreparedPulseOutput> prepared = std::move(prepared_);
    if (prepared == nullptr || prepared->ApplicationName() != request.application_name) {
      prepared = std::make_unique<PreparedPulseOutput>(
          std::make_unique<PulseConnection>(request.application_name, kConnectTimeout),
          std::nullopt);
    }
    OutputOpening server = prepared->Open(request);
    prepared.reset();
    if (server) {
      return server;
    }
    OutputOpening alsa = OpenAlsaOutput(request, kAlsaOpenTimeout);
    if (alsa) {
      return alsa;
    }
    return os::Failure{"sound server: " + server.Error().reason + "; ALSA: " + alsa.Error().reason};
  }

 private:
  std::unique_ptr<PreparedPulseOutput> prepared_;
};

}  // namespace

std::unique_ptr<OutputProvider> SystemOutputs() {
  return std::make_unique<SystemOutputProvider>();
}

}  // namespace media
