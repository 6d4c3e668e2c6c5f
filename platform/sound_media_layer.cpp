#include "sound_media_layer.h"

#include <optional>

#include "sndfile_library.h"
#include "sound_device.h"
#include "sound_file.h"
#include "sound_kind.h"

namespace platform {

namespace {

class FunctionOutputs final : public OutputProvider {
 public:
  explicit FunctionOutputs(OutputOpener open) : open_(std::move(open)) {}
  OutputOpenResult Open(const OutputRequest& request) override { return open_(request); }

 private:
  OutputOpener open_;
};

// Stands in when no layer has been installed: refuses every file.
class NoMediaLayer final : public MediaLayer {
 public:
  MediaResult Open(const MediaOpenRequest&, std::unique_ptr<MediaDevice>&) override {
    return kMediaNoSoundOutput;
  }
  std::string ErrorText(MediaResult) const override { return "No media layer is installed"; }
};

// Not owned: whoever installs a layer keeps it alive until another pointer, or null, replaces it.
MediaLayer* installed_layer = nullptr;

// The third field is the path's last component: "/a/b.wav" gives "b.wav", and a path without a
// slash is taken whole.
OutputRequest RequestFor(const StreamFormat& format, const std::string& application_name,
                         const std::string& path) {
  const auto slash = path.find_last_of('/');
  return {format, application_name, slash == std::string::npos ? path : path.substr(slash + 1),
          path};
}

}  // namespace

SoundMediaLayer::SoundMediaLayer(OutputOpener open_output)
    : outputs_(std::make_unique<FunctionOutputs>(std::move(open_output))) {}

void SoundMediaLayer::Prepare(const std::string& application_name) {
  if (!prepared_) {
    prepared_ = true;
    // The decoder first, then the connection (and the stream for the file's
    // likely format), which goes on while the message loop waits.
    LoadSndfile();
    std::optional<OutputRequest> likely;
    for (const std::string& name : likely_files_) {
      // A name without a likely format is passed over. The first that has one decides, and if none
      // has, the provider is prepared with no request.
      if (const auto format = LikelyFormatOf(SoundKindNamed(name))) {
        likely = RequestFor(*format, application_name, name);
        break;
      }
    }
    outputs_->Prepare(application_name, likely);
  }
}

MediaResult SoundMediaLayer::Fail(MediaError error, std::string text) {
  // Keyed by the code alone, so a later failure with the same code replaces this text.
  latest_texts_[error] = std::move(text);
  return error;
}

MediaResult SoundMediaLayer::Open(const MediaOpenRequest& request,
                                  std::unique_ptr<MediaDevice>& device) {
  SoundFile::OpenResult opened = SoundFile::Open(request.file_name);
  if (!opened.file) {
    return Fail(opened.error, std::move(opened.text));
  }
  OutputOpenResult output = outputs_->Open(
      RequestFor(opened.file->Format(), request.application_name, request.file_name));
  if (!output.output) {
    return Fail(kMediaNoSoundOutput, "No sound output is available: " + output.error);
  }
  // The caller's pointer is assigned on success only; both failures above leave it as it was.
  device = std::make_unique<SoundDevice>(std::move(opened.file), std::move(output.output));
  return kMediaOk;
}

std::string SoundMediaLayer::ErrorText(MediaResult result) const {
  const auto latest = latest_texts_.find(result);
  if (latest != latest_texts_.end()) {
    return latest->second;
  }
  switch (result) {
    case kMediaCannotSeek:
      return "The media cannot be rewound";
    case kMediaAlreadyPlaying:
      return "The media is already playing";
    default:
      return {};
  }
}

std::unique_ptr<MediaLayer> SystemMediaLayer(std::vector<std::string> likely_files) {
  return std::make_unique<SoundMediaLayer>(SystemOutputs(), std::move(likely_files));
}

MediaLayer& DefaultMediaLayer() {
  static NoMediaLayer none;
  if (installed_layer != nullptr) {
    return *installed_layer;
  }
  return none;
}

void SetDefaultMediaLayer(MediaLayer* layer) {
  installed_layer = layer;
}

}  // namespace platform
