#pragma once

#include "media_layer.h"

namespace media {

// The media layer over the system's media control layer (MCI): the device
// is chosen by MCI from the file's type (waveaudio for WAV, the sequencer
// for MIDI, the digital-video device for MP3, WMA, AVI and what else the
// system's codecs take). Its result codes and texts are MCI's own.
class MciMediaLayer final : public MediaLayer {
 public:
  MediaResult Open(const MediaOpenRequest& request, std::unique_ptr<MediaDevice>& device) override;
  std::string ErrorText(MediaResult result) const override;
};

}  // namespace media
