#include "sound_media_layer.h"

#include "sound_device.h"
#include "sound_file.h"

namespace platform {

MediaResult SoundMediaLayer::Fail(MediaError error, std::string text) {
  latest_texts_[error] = std::move(text);
  return error;
}

MediaResult SoundMediaLayer::Open(const MediaOpenRequest& request,
                                  std::unique_ptr<MediaDevice>& device) {
  SoundFile::OpenResult opened = SoundFile::Open(request.file_name);
  if (!opened.file) {
    return Fail(opened.error, std::move(opened.text));
  }
  const std::string& path = request.file_name;
  const auto slash = path.find_last_of('/');
  OutputRequest output_request{opened.file->Format(), request.application_name,
                               slash == std::string::npos ? path : path.substr(slash + 1), path};
  OutputOpenResult output = open_output_(output_request);
  if (!output.output) {
    return Fail(kMediaNoSoundOutput, "No sound output is available: " + output.error);
  }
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

MediaLayer& SystemMediaLayer() {
  static SoundMediaLayer layer(OpenSoundOutput);
  return layer;
}

namespace {
MediaLayer* replacement_layer = nullptr;
}

MediaLayer& DefaultMediaLayer() {
  return replacement_layer != nullptr ? *replacement_layer : SystemMediaLayer();
}

void SetDefaultMediaLayer(MediaLayer* layer) {
  replacement_layer = layer;
}

}  // namespace platform
