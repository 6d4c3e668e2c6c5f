#include "linux_media_layer.h"

#include <optional>

#include "device_table.h"
#include "sndfile_library.h"
#include "playback.h"
#include "sndfile_stream.h"
#include "standard_streams.h"
#include "system_outputs.h"
#include "likely_format.h"

namespace media {

namespace {

class FunctionOutputs final : public OutputProvider {
 public:
  explicit FunctionOutputs(OutputOpener open) : open_(std::move(open)) {}
  OutputOpening Open(const OutputRequest& request) override { return open_(request); }

 private:
  OutputOpener open_;
};

OutputRequest RequestFor(const StreamFormat& format, const std::string& application_name,
                         const std::string& path) {
  const auto slash = path.find_last_of('/');
  return {format, application_name, slash == std::string::npos ? path : path.substr(slash + 1),
          path};
}

// Offers the file to the devices in the order its first bytes and its name
// give, until one takes it. When none does, the first one's reason is given:
// it was the likeliest.
StreamOpening OpenStream(const std::string& path) {
  std::optional<StreamOpening> first;
  for (const DeviceRow* row : DevicesFor(ReadHead(path), path)) {
    StreamOpening opened = row->open(path);
    const int code = opened ? 0 : opened.Error().code;
    if (opened || code == kMediaCannotOpenFile || code == kMediaNotRegularFile) {
      return opened;  // taken, or refused for what the file is rather than what it holds
    }
    if (!first) {
      first.emplace(std::move(opened));
    }
  }
  return first ? std::move(*first) : StreamOpening(os::Failure{"No device is installed", kMediaCannotDecode});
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
    // What the file's device needs beyond that (a synthesizer and its sound
    // set), while the connection goes on: by its first bytes, which a
    // regular file gives without waiting.
    if (!likely_files_.empty()) {
      const std::string& name = likely_files_.front();
      if (const DeviceRow* device = DeviceToPrepare(ReadHead(name), name)) {
        device->prepare(name);
      }
    }
  }
}

MediaResult LinuxMediaLayer::Fail(MediaError error, std::string text) {
  latest_texts_[error] = std::move(text);
  return error;
}

MediaResult LinuxMediaLayer::Open(const MediaOpenRequest& request,
                                  std::unique_ptr<MediaDevice>& device) {
  StreamOpening opened = OpenStream(request.file_name);
  if (!opened) {
    return Fail(static_cast<MediaError>(opened.Error().code), opened.Error().reason);
  }
  OutputOpening output = outputs_->Open(
      RequestFor((*opened)->Format(), request.application_name, request.file_name));
  if (!output) {
    return Fail(kMediaNoSoundOutput, "No sound output is available: " + output.Error().reason);
  }
  device = std::make_unique<Playback>(std::move(*opened), std::move(*output));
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
  // Before any decoding library is loaded: what they print of their own
  // accord reaches neither stream; the program's refusals carry their reasons.
  os::KeepStandardStreamsFromLibraries();
  return std::make_unique<LinuxMediaLayer>(SystemOutputs(), std::move(likely_files));
}

}  // namespace media
