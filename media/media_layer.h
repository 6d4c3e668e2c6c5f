#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message.h"

namespace platform {

// The result of a media command: zero for success, otherwise one of
// MediaError. The text of a failure comes from MediaLayer::ErrorText.
using MediaResult = int;

enum MediaError : MediaResult {
  kMediaOk = 0,
  kMediaCannotOpenFile = 301,  // the file could not be opened for reading
  kMediaNotRegularFile,        // a FIFO, device, socket or the like
  kMediaCannotDecode,          // the decoder does not take the file
  kMediaNoSoundOutput,         // neither the sound server nor ALSA could be used
  kMediaCannotSeek,
  kMediaAlreadyPlaying,
};

// What Open needs to know beyond the file: names that the sound output shows
// to the desktop (in volume controls, for instance).
struct MediaOpenRequest {
  std::string file_name;
  std::string application_name;
};

// Delivers the completion notice of a Play. Thread-safe: the device calls it
// from its output's thread or from the main thread.
using MediaNotifier = std::function<void(MediaNotifyResult result)>;

// One open media device: a file ready to play on an output. Destroying it
// stops the playback at once and releases the output and the file; no notice
// is delivered after the destructor returns. Main thread only.
class MediaDevice {
 public:
  MediaDevice() = default;
  MediaDevice(const MediaDevice&) = delete;
  MediaDevice& operator=(const MediaDevice&) = delete;
  virtual ~MediaDevice() = default;

  // Starts playing from the current position and returns at once. Exactly
  // one notice follows for a started playback: Successful once the output has
  // reported the last sample played, Failure when the output failed or no
  // end came in time (the position is then short of the length).
  virtual MediaResult Play(MediaNotifier notifier) = 0;

  // Moves the position to the start of the media. Not while playing.
  virtual MediaResult SeekToStart() = 0;

  // The media's length and the position played so far, in milliseconds.
  // After a playback that ended Successful the two are equal.
  virtual std::int32_t LengthMs() const = 0;
  virtual std::int32_t PositionMs() const = 0;
};

// The media layer: opens devices for files and explains its result codes.
// Main thread only.
class MediaLayer {
 public:
  MediaLayer() = default;
  MediaLayer(const MediaLayer&) = delete;
  MediaLayer& operator=(const MediaLayer&) = delete;
  virtual ~MediaLayer() = default;

  // Does whatever can be done before a file is named (loading libraries,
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

// A new media layer of the system: sound files through libsndfile, played
// on the sound server or ALSA. `likely_files` names the files a playback will
// probably open (the command line's); Prepare readies the decoder for their
// kinds, by their names alone.
std::unique_ptr<MediaLayer> SystemMediaLayer(std::vector<std::string> likely_files = {});

// The layer that media players use when none is given: the one installed by
// SetDefaultMediaLayer (the platform's start-up installs the system's), or,
// when none is, a layer that refuses every file. The installed layer must
// outlive every player that uses it; nullptr uninstalls it.
MediaLayer& DefaultMediaLayer();
void SetDefaultMediaLayer(MediaLayer* layer);

}  // namespace platform
