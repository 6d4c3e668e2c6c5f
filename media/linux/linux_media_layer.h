#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "output.h"
#include "media_layer.h"

namespace media {

// Opens the output for a decoded file, as a plain function.
using OutputOpener = std::function<OutputOpening(const OutputRequest& request)>;

// The media layer over libsndfile: every file the decoder takes (WAV in its
// variants, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...) opens as a Playback on
// an output from the provider (SystemOutputs for the real thing).
class LinuxMediaLayer final : public MediaLayer {
 public:
  // `likely_files`: the files a playback will probably open. Prepare takes
  // the first whose name suggests a kind with a likely format
  // (SoundKindNamed, LikelyFormatOf): it hands the outputs the request that
  // format would make.
  explicit LinuxMediaLayer(std::unique_ptr<OutputProvider> outputs,
                           std::vector<std::string> likely_files = {})
      : outputs_(std::move(outputs)), likely_files_(std::move(likely_files)) {}
  explicit LinuxMediaLayer(OutputOpener open_output);

  void Prepare(const std::string& application_name) override;
  MediaResult Open(const MediaOpenRequest& request, std::unique_ptr<MediaDevice>& device) override;
  std::string ErrorText(MediaResult result) const override;

 private:
  MediaResult Fail(MediaError error, std::string text);

  std::unique_ptr<OutputProvider> outputs_;
  std::vector<std::string> likely_files_;
  bool prepared_ = false;
  std::map<MediaResult, std::string> latest_texts_;
};

}  // namespace media
