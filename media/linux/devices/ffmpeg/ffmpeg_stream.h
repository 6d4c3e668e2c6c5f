#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoded_stream.h"
#include "media_layer.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace media {

// Whether a file's first bytes are those of a container that FFmpeg's device
// takes and libsndfile does not (MP4 and its kin, Matroska and WebM, AVI,
// ASF, MPEG program streams, WavPack, APE, AMR, RealMedia, FLV, tracker
// modules).
bool FfmpegTakesHead(std::span<const unsigned char> head);

// The demuxers and decoders FFmpeg may use for a file: real audio and video
// containers and audio decoders only. No playlist, concatenation, HLS,
// DASH, image sequence or device: those open other files than the one
// named.
extern const char* const kFfmpegFormats;
extern const char* const kFfmpegCodecs;

// A file decoded by FFmpeg: its first audio stream, as 32-bit float at its
// own rate with the channels where its layout puts them; every other stream
// is discarded and no picture is decoded. Files are untrusted: only the
// regular file named is read, through the program's own descriptor; any
// other file the demuxer asks for is refused, and only the formats and
// codecs above are used.
//
// Open, Rewind and the destructor belong to the main thread; ReadFrames to
// the output's thread while a playback runs; the counters may be read from
// any thread.
class FfmpegStream final : public DecodedStream {
 public:
  static StreamOpening Open(const std::string& path);
  ~FfmpegStream() override;

  StreamFormat Format() const override { return format_; }
  std::size_t ReadFrames(void* destination, std::size_t frames) override;
  // Not supported: the next playback would need the file opened again.
  bool Rewind() override { return decoded_.load() == 0; }
  // The container's word on the length until the decoder has run dry (what
  // comes out of the resampler once flushed, less what the container marks
  // as padding), then exactly what was decoded.
  std::int64_t Frames() const noexcept override;
  std::int64_t FramesRead() const noexcept override { return decoded_.load(); }

 private:
  FfmpegStream() = default;
  // Decodes the next frames into pending_; false once all is decoded.
  bool DecodeMore();
  bool Convert(AVFrame* frame);

  int descriptor_ = -1;
  AVIOContext* io_ = nullptr;
  AVFormatContext* container_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_index_ = -1;
  // What the resampler was set up for: a frame of another kind sets it up
  // again.
  int input_format_ = -1;
  int input_rate_ = 0;
  int input_channels_ = 0;
  bool end_of_file_ = false;
  bool decoder_drained_ = false;
  bool resampler_flushed_ = false;

  StreamFormat format_;
  std::int64_t container_frames_ = 0;
  std::int64_t trim_to_ = 0;  // frames beyond this are padding, when non-zero
  std::vector<float> pending_;
  std::size_t pending_at_ = 0;  // samples of pending_ already given out
  std::atomic<std::int64_t> decoded_{0};
  std::atomic<bool> ran_dry_{false};
};

// Loads FFmpeg's libraries, so that opening a file (the one at the path, or
// any other) later only reads it. Main thread.
void PrepareFfmpeg(const std::string& path);

}  // namespace media
