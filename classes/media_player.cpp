#include "media_player.h"

#include "application.h"

namespace platform {

TMediaPlayer::TMediaPlayer(TComponent* owner, MediaLayer& layer)
    : TComponent(owner), layer_(layer) {}

void TMediaPlayer::Loaded() {
  layer_.Prepare(Application != nullptr ? Application->Title() : "");
}

TMediaPlayer::~TMediaPlayer() {
  Close();
}

std::string TMediaPlayer::ErrorMessage(MediaResult result) const {
  std::string text = layer_.ErrorText(result);
  return text.empty() ? "Unknown error code" : text;
}

void TMediaPlayer::Open() {
  Close();
  std::unique_ptr<MediaDevice> device;
  const std::string application_name = Application != nullptr ? Application->Title() : "";
  error_ = layer_.Open(MediaOpenRequest{FileName, application_name}, device);
  if (error_ != kMediaOk) {
    throw EMCIDeviceError(ErrorMessage(error_));
  }
  device_ = std::move(device);
}

void TMediaPlayer::Play() {
  if (device_ == nullptr) {
    throw EMCIDeviceError("No MCI device open");
  }
  if (AutoRewind && device_->PositionMs() == device_->LengthMs()) {
    error_ = device_->SeekToStart();
  }
  MessageLoop* loop = &Application->Loop();
  const WindowHandle target = Handle();
  error_ = device_->Play([loop, target](MediaNotifyResult result) {
    loop->Post(Message{target, MessageId::MediaNotify, static_cast<std::int64_t>(result), 0});
  });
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

void TMediaPlayer::WndProc(const Message& message) {
  if (message.id != MessageId::MediaNotify) {
    return;
  }
  notify_value_ = static_cast<MediaNotifyResult>(message.wparam);
  if (OnNotify) {
    OnNotify(this);
  }
}

}  // namespace platform
