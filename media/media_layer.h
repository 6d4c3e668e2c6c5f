#pragma once

// The media layer as the class library's media player uses it: open a file
// on a device that the layer chooses from the file's content, play it with a
// notice to a window when it has ended, its length and position, and the
// text of a result code. Each operating system has its own implementation
// (media/linux over the sound server, media/windows over the system's media
// control layer). Its notice is a window message of the window system.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "window_system.h"

namespace media {

// The result of a media command: zero for success, otherwise a code whose
// text comes from MediaLayer::ErrorText.
using MediaResult = std::uint32_t;

// The codes of the system's media layer on Linux.
enum MediaError : MediaResult {
  kMediaOk = 0,
  kMediaCannotOpenFile = 301,  // the file could not be opened for reading
  kMediaNotRegularFile,        // a FIFO, device, socket or the like
  kMediaCannotDecode,          // no device takes the file
  kMediaNoSoundOutput,         // neither the sound server nor ALSA could be used
  kMediaCannotSeek,
  kMediaAlreadyPlaying,
};

// The message that reports the end of a playback to the window that Play
// named: wparam is a MediaNotifyResult. The value is the desktop API's.
inline constexpr std::uint32_t kMediaNotifyMessage = 0x03B9;

// How a media command that asked for a notice ended, with the desktop API's
// values.
enum class MediaNotifyResult : std::uintptr_t {
  Successful = 1,
  Superseded = 2,
  Aborted = 4,
  Failure = 8,
};

// What Open needs to know beyond the file: the name that the sound output
// shows the desktop for the program (in volume controls, for instance).
struct MediaOpenRequest {
  std::string file_name;
  std::string application_name;
  // The player's own window, which the system's media layer may take as the
  // device's callback window (MCI's open names one); the notice of a
  // playback still goes to the window that Play names.
  os::WindowHandle callback_window = 0;
};

// One open media device: a file ready to play. Destroying it stops the
// playback at once and releases what it holds; no notice is posted after the
// destructor returns. Main thread only.
class MediaDevice {
 public:
  MediaDevice() = default;
  MediaDevice(const MediaDevice&) = delete;
  MediaDevice& operator=(const MediaDevice&) = delete;
  virtual ~MediaDevice() = default;

  // Starts playing from the current position and returns at once. For a
  // started playback exactly one kMediaNotifyMessage is posted to
  // `notify_window` later: Successful once the output has reported the last
  // sample played, Failure when the output failed or no end came in time
  // (the position is then short of the length). A device of the system's
  // media control layer (Windows) may report Successful with the position
  // elsewhere than at the length.
  virtual MediaResult Play(os::WindowHandle notify_window) = 0;

  // Moves the position to the start of the media. Not while playing.
  virtual MediaResult SeekToStart() = 0;

  // The media's length and the position played so far, in milliseconds on
  // Linux, in the device's own time format on Windows (milliseconds for
  // sound, frames for the AVI device). After a playback that ended
  // Successful on Linux the two are equal.
  virtual std::int32_t LengthMs() const = 0;
  virtual std::int32_t PositionMs() const = 0;
};

// Opens devices for files and explains its result codes. Main thread only.
class MediaLayer {
 public:
  MediaLayer() = default;
  MediaLayer(const MediaLayer&) = delete;
  MediaLayer& operator=(const MediaLayer&) = delete;
  virtual ~MediaLayer() = default;

  // Does whatever can be done before the file is opened (loading libraries,
  // starting to connect to the sound server); may take tens of milliseconds,
  // so it is called while the program waits anyway (its start-up timer
  // counts). Optional: Open works without it.
  virtual void Prepare(const std::string& /*application_name*/) {}

  // Opens a device for the file, choosing it from the file's content, and
  // waits for the result. On success stores the device and returns kMediaOk;
  // otherwise returns the failure and leaves `device` empty.
  virtual MediaResult Open(const MediaOpenRequest& request,
                           std::unique_ptr<MediaDevice>& device) = 0;

  // The text for a result code, with the reason of its latest occurrence
  // where the layer knows one; empty when the layer has no text for it.
  virtual std::string ErrorText(MediaResult result) const = 0;
};

// The system's media layer. `likely_files` names the files a playback will
// probably open (the command line's arguments): Prepare may ready what they
// need by their names alone, without opening them.
std::unique_ptr<MediaLayer> SystemMediaLayer(std::vector<std::string> likely_files = {});

}  // namespace media
