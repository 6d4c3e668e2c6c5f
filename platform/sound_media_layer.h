#pragma once

#include <functional>
#include <map>

#include "audio_output.h"
#include "media_layer.h"

namespace platform {

// Opens the output for a decoded file, as a plain function.
using OutputOpener = std::function<OutputOpenResult(const OutputRequest& request)>;

// The media layer over libsndfile: every file the decoder takes (WAV in its
// variants, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...) opens as a SoundDevice on
// an output from the provider (SystemOutputs for the real thing).
class SoundMediaLayer final : public MediaLayer {
 public:
  explicit SoundMediaLayer(std::unique_ptr<OutputProvider> outputs)
      : outputs_(std::move(outputs)) {}
  explicit SoundMediaLayer(OutputOpener open_output);

  void Prepare(const std::string& application_name) override;
  MediaResult Open(const MediaOpenRequest& request, std::unique_ptr<MediaDevice>& device) override;
  std::string ErrorText(MediaResult result) const override;

 private:
  MediaResult Fail(MediaError error, std::string text);

  std::unique_ptr<OutputProvider> outputs_;
  bool prepared_ = false;
  std::map<MediaResult, std::string> latest_texts_;
};

}  // namespace platform
