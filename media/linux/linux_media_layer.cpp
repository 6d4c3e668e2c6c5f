#include "linux_media_layer.h"

#include <optional>

#include "device_table.h"
#include "sndfile_library.h"
#include "playback.h"
#include "sndfile_source.h"
#include "system_outputs.h"
#include "likely_format.h"

namespace media {

namespace {

class FunctionOutputs final : public OutputProvider {
 public:
  explicit FunctionOutputs(OutputOpener open) : open_(std::move(open)) {}
  OutputOpenResult Open(const OutputRequest& request) override { return open_(request); }

 private:
  OutputOpener open_;
};

OutputRequest RequestFor(const StreamFormat& format, const std::string& application_name,
                         const std::string& path) {
  const auto slash = path.find_last_of('/');
  return {format, application_name, slash == std::string::npos ? path : path.substr(slash + 1),
          path};
}

}  // namespace

LinuxMediaLayer::LinuxMediaLayer(OutputOpener open_output)
    : outputs_(std::make_unique<FunctionOutputs>(std::move(open_output))) {}

void LinuxMediaLayer::Prepare(const std::string& application_name) {
  if (!prepared_) {
    prepared_ = true;
    // The decoder first, then the connection (and the stream for the file's
    // likely format), which goes on while the message loop waits.
    LoadSndfile();
    std::optional<OutputRequest> likely;
    for (const std::string& name : likely_files_) {
      if (const auto format = LikelyFormatOf(SoundKindNamed(name))) {
        likely = RequestFor(*format, application_name, name);
        break;
      }
    }
    outputs_->Prepare(application_name, likely);
  }
}

MediaResult LinuxMediaLayer::Fail(MediaError error, std::string text) {
  latest_texts_[error] = std::move(text);
  return error;
}

MediaResult LinuxMediaLayer::Open(const MediaOpenRequest& request,
                                  std::unique_ptr<MediaDevice>& device) {
  DeviceOpening opened;
  const std::vector<unsigned char> head = ReadHead(request.file_name);
  for (const DeviceRow* row : DevicesFor(head, request.file_name)) {
    DeviceOpening tried = row->open(request.file_name);
    const bool about_the_file =
        tried.error == kMediaCannotOpenFile || tried.error == kMediaNotRegularFile;
    // The first device's reason is the one given: it was the likeliest.
    if (tried.stream || opened.error == kMediaOk) {
      opened = std::move(tried);
    }
    if (opened.stream || about_the_file) {
      break;
    }
  }
  if (!opened.stream) {
    return Fail(opened.error, std::move(opened.text));
  }
  OutputOpenResult output = outputs_->Open(
      RequestFor(opened.stream->Format(), request.application_name, request.file_name));
  if (!output.output) {
    return Fail(kMediaNoSoundOutput, "No sound output is available: " + output.error);
  }
  device = std::make_unique<Playback>(std::move(opened.stream), std::move(output.output));
  return kMediaOk;
}

std::string LinuxMediaLayer::ErrorText(MediaResult result) const {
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
  return std::make_unique<LinuxMediaLayer>(SystemOutputs(), std::move(likely_files));
}

}  // namespace media
