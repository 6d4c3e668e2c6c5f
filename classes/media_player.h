#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "exception.h"
#include "media_layer.h"
#include "object.h"
#include "window_object.h"

namespace classes {

// The media player component: opens a file on the media layer, plays it and
// reports its completion through OnNotify. The media layer posts its notice
// to the player's own window, so OnNotify runs on the main thread, from the
// message loop, like every other handler. It shows nothing.
class TMediaPlayer : public TComponent, public WindowObject {
 public:
  explicit TMediaPlayer(TComponent* owner, media::MediaLayer& layer = DefaultMediaLayer());
  // Closes the open device, if any, and waits until it is closed.
  ~TMediaPlayer() override;

  // The file the next Open opens.
  std::string FileName;
  // When set, Play first seeks to the start if the position stands at the end.
  bool AutoRewind = true;
  // Called on the main thread for each completion notice.
  TNotifyEvent OnNotify;

  // Opens FileName, closing any device that is open, and waits for the result.
  // Throws EMCIDeviceError with the media layer's text when it refuses.
  void Open();
  // Starts the playback and returns at once; its result is kept in Error().
  // One completion notice follows through the loop for a started playback.
  // Throws EMCIDeviceError ("No MCI device open") when no device is open.
  void Play();
  // Stops at once and releases the device; nothing when none is open.
  void Close();

  // The length of the media in milliseconds. Throws EMCIDeviceError
  // ("No MCI device open") when no device is open.
  std::int32_t Length() const;
  // The position played so far in milliseconds; 0 when no device is open.
  std::int32_t Position() const;

  bool DeviceOpen() const noexcept { return device_ != nullptr; }
  // The result of the latest media command.
  media::MediaResult Error() const noexcept { return error_; }
  // How the latest completion notice said the command ended.
  media::MediaNotifyResult NotifyValue() const noexcept { return notify_value_; }

  // Asks the media layer to prepare (load its libraries, connect to the
  // sound server) while the program waits for its start; nothing is opened.
  void Loaded() override;

  // The layer that players use when none is given: the one installed by
  // SetDefaultMediaLayer (the start-up installs the system's), or, when none
  // is, a layer that refuses every file. The installed layer must outlive
  // every player that uses it; nullptr uninstalls it.
  static media::MediaLayer& DefaultMediaLayer();
  static void SetDefaultMediaLayer(media::MediaLayer* layer);

 protected:
  void WndProc(const os::Message& message) override;

 private:
  std::string ErrorMessage(media::MediaResult result) const;

  media::MediaLayer& layer_;
  std::unique_ptr<media::MediaDevice> device_;
  media::MediaResult error_ = media::kMediaOk;
  media::MediaNotifyResult notify_value_ = media::MediaNotifyResult::Successful;
};

}  // namespace classes
