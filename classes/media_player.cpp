/*
 * Plays through one device at a time, obtained from the layer bound at construction. Open replaces
 * the device, Play starts it with the player's own window as the target for the notice, and
 * WndProc turns that notice into OnNotify. A refused Open throws, whereas a refused Play only
 * leaves its result in error_.
 */
#include "media_player.h"

#include "application.h"

namespace classes {
namespace {

// Stands in when no layer has been installed: refuses every file.
class NoMediaLayer final : public media::MediaLayer {
 public:
  media::MediaResult Open(const media::MediaOpenRequest&,
                          std::unique_ptr<media::MediaDevice>&) override {
    return media::kMediaNoSoundOutput;
  }
  std::string ErrorText(media::MediaResult) const override { return "No media layer is installed"; }
};

media::MediaLayer* installed_layer = nullptr;

std::string ApplicationName() {
  return Application != nullptr ? Application->Title() : std::string();
}

}  // namespace

media::MediaLayer& TMediaPlayer::DefaultMediaLayer() {
  static NoMediaLayer none;
  if (installed_layer != nullptr) {
    return *installed_layer;
  }
  return none;
}

void TMediaPlayer::SetDefaultMediaLayer(media::MediaLayer* layer) {
  // Players already constructed keep the layer they were bound to; only later ones pick up this
  // change.
  installed_layer = layer;
}

TMediaPlayer::TMediaPlayer(TComponent* owner, media::MediaLayer& layer)
    : TComponent(owner), WindowObject(os::WindowKind::kMessageOnly, {}), layer_(layer) {}

TMediaPlayer::~TMediaPlayer() {
  Close();
}

void TMediaPlayer::Loaded() {
  layer_.Prepare(ApplicationName());
}

std::string TMediaPlayer::ErrorMessage(media::MediaResult result) const {
  std::string text = layer_.ErrorText(result);
  return text.empty() ? "Unknown error code" : text;
}

void TMediaPlayer::Open() {
  // The old device goes first, so after a refused Open none is open: Position then gives 0, and
  // Length and Play throw.
  Close();
  std::unique_ptr<media::MediaDevice> device;
  error_ = layer_.Open(media::MediaOpenRequest{FileName, ApplicationName(), Handle()}, device);
  if (error_ != media::kMediaOk) {
    throw EMCIDeviceError(ErrorMessage(error_));
  }
  device_ = std::move(device);
}

void TMediaPlayer::Play() {
  if (device_ == nullptr) {
    throw EMCIDeviceError("No MCI device open");
  }
  // With a length of 3000 ms, a position of 3000 causes the seek and 2999 does not. Equal zeros
  // also count as standing at the end.
  if (AutoRewind && device_->PositionMs() == device_->LengthMs()) {
    error_ = device_->SeekToStart();
  }
  error_ = device_->Play(Handle());
}

void TMediaPlayer::Close() {
  device_.reset();
}

std::int32_t TMediaPlayer::Length() const {
  if (device_ == nullptr) {
    throw EMCIDeviceError("No MCI device open");
  }
  return device_->LengthMs();
}

std::int32_t TMediaPlayer::Position() const {
  return device_ == nullptr ? 0 : device_->PositionMs();
}

void TMediaPlayer::WndProc(const os::Message& message) {
  if (message.id != media::kMediaNotifyMessage) {
    return;
  }
  // Stored before the handler runs, because OnNotify may read NotifyValue to tell success from
  // failure.
  notify_value_ = static_cast<media::MediaNotifyResult>(message.wparam);
  if (OnNotify) {
    OnNotify(this);
  }
}

}  // namespace classes
