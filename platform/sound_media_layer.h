#pragma once

#include <functional>
#include <map>

#include "audio_output.h"
#include "media_layer.h"

namespace platform {

// Opens the output for a decoded file; OpenSoundOutput for the real thing.
using OutputOpener = std::function<OutputOpenResult(const OutputRequest& request)>;

// The media layer over libsndfile: every file the decoder takes (WAV in its
// variants, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...) opens as a SoundDevice on
// the output that `open_output` gives.
class SoundMediaLayer final : public MediaLayer {
 public:
  explicit SoundMediaLayer(OutputOpener open_output) : open_output_(std::move(open_output)) {}

  MediaResult Open(const MediaOpenRequest& request, std::unique_ptr<MediaDevice>& device) override;
  std::string ErrorText(MediaResult result) const override;

 private:
  MediaResult Fail(MediaError error, std::string text);

  OutputOpener open_output_;
  std::map<MediaResult, std::string> latest_texts_;
};

}  // namespace platform
