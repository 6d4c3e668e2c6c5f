/*
 * Decodes one file's first audio stream through FFmpeg into interleaved 32-bit float frames. Open
 * builds a chain (descriptor, custom I/O, demuxer, decoder) and refuses the file with a reason at
 * the first link that fails; the resampler is added by Convert when the first frame arrives.
 * ReadFrames then pulls: it empties pending_, and when that runs out DecodeMore feeds packets to
 * the decoder and Convert refills pending_ from the decoded frame. The end passes down the same
 * chain through three flags, from file to decoder to resampler, so that what each stage holds back
 * still comes out. The counters are atomic because other threads may read them during playback.
 */
#include "ffmpeg_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ffmpeg_library.h"

namespace media {

// FFmpeg matches these comma-separated names against a demuxer's own names, and one shared name is
// enough: "mov" also admits the demuxer that reads MP4 and M4A.
const char* const kFfmpegFormats =
    "mov,matroska,avi,asf,mpeg,mpegts,ogg,wv,gsm,ape,amr,amrnb,amrwb,rm,flv,aac,ac3,eac3,mp3,"
    "flac,wav,w64,aiff,caf,au,voc,dts,truehd,mlp,tta,mpc,mpc8,xwma,libopenmpt,mod,xm,s3m,it";
// Open applies this list twice, to the decoders FFmpeg may start while probing and to the one that
// plays the file. A container allowed above still can't be played if its codec isn't named here.
const char* const kFfmpegCodecs =
    "aac,aac_fixed,aac_latm,alac,ac3,ac3_fixed,eac3,truehd,mlp,dca,mp1,mp1float,mp2,mp2float,mp3,"
    "mp3float,mp3adu,mp3adufloat,mp3on4,mp3on4float,vorbis,opus,flac,wavpack,wmav1,wmav2,wmapro,"
    "wmalossless,wmavoice,gsm,gsm_ms,ape,tta,musepack7,musepack8,amrnb,amrwb,cook,atrac3,ra_144,"
    "ra_288,sipr,nellymoser,qdm2,speex,adpcm_ima_wav,adpcm_ms,adpcm_ima_qt,adpcm_swf,"
    "pcm_alaw,pcm_mulaw,pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_u16le,pcm_u16be,pcm_s24le,"
    "pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_s16le_planar,"
    "pcm_s24le_planar,pcm_s32le_planar,pcm_dvd,pcm_bluray,libopus,libvorbis";

namespace {

constexpr int kIoBufferBytes = 32 * 1024;

// The size is compared first, so a head shorter than the prefix's end gives false and nothing past
// it is read: "ftyp" at 4 needs 8 bytes.
bool StartsWith(std::span<const unsigned char> head, std::string_view prefix, std::size_t at = 0) {
  return head.size() >= at + prefix.size() &&
         std::memcmp(head.data() + at, prefix.data(), prefix.size()) == 0;
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

os::Failure Refusal(MediaError code, std::string text) {
  return os::Failure{std::move(text), static_cast<int>(code)};
}

// FFmpeg's words for `error`, with the latest it logged when that says more.
std::string Reason(int error) {
  // Taking the logged message also clears it, so each one is reported at most once.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg::api.av_strerror(error, text, sizeof text);
  std::string logged = TakeFfmpegMessage();
  return logged.empty() ? std::string(text) : std::string(text) + " (" + logged + ")";
}

int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
  const int descriptor = *static_cast<int*>(opaque);
  const ssize_t got = ::read(descriptor, buffer, static_cast<std::size_t>(size));
  if (got < 0) {
    return AVERROR(errno);
  }
  // A read of 0 bytes has to be turned into AVERROR_EOF, since FFmpeg takes the end of the data
  // from that code and not from a count of zero.
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
  const int descriptor = *static_cast<int*>(opaque);
  // With AVSEEK_SIZE FFmpeg asks for the file's size and expects the position to stay where it is.
  if (whence & AVSEEK_SIZE) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 ? status.st_size : AVERROR(errno);
  }
  // AVSEEK_FORCE is only a hint to FFmpeg's I/O layer; lseek would reject a whence that still
  // carried it.
  const off_t at = ::lseek(descriptor, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// No demuxer opens anything beside the file it was given: a playlist, a
// concatenation or a reference to another file is refused here as well as
// by the format whitelist.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

Speaker SpeakerFor(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT: return Speaker::FrontLeft;
    case AV_CHAN_FRONT_RIGHT: return Speaker::FrontRight;
    case AV_CHAN_FRONT_CENTER: return Speaker::FrontCenter;
    case AV_CHAN_LOW_FREQUENCY: return Speaker::LowFrequency;
    case AV_CHAN_BACK_LEFT: return Speaker::BackLeft;
    case AV_CHAN_BACK_RIGHT: return Speaker::BackRight;
    case AV_CHAN_FRONT_LEFT_OF_CENTER: return Speaker::FrontLeftOfCenter;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER: return Speaker::FrontRightOfCenter;
    case AV_CHAN_BACK_CENTER: return Speaker::BackCenter;
    case AV_CHAN_SIDE_LEFT: return Speaker::SideLeft;
    case AV_CHAN_SIDE_RIGHT: return Speaker::SideRight;
    case AV_CHAN_TOP_CENTER: return Speaker::TopCenter;
    case AV_CHAN_TOP_FRONT_LEFT: return Speaker::TopFrontLeft;
    case AV_CHAN_TOP_FRONT_CENTER: return Speaker::TopFrontCenter;
    case AV_CHAN_TOP_FRONT_RIGHT: return Speaker::TopFrontRight;
    case AV_CHAN_TOP_BACK_LEFT: return Speaker::TopBackLeft;
    case AV_CHAN_TOP_BACK_CENTER: return Speaker::TopBackCenter;
    case AV_CHAN_TOP_BACK_RIGHT: return Speaker::TopBackRight;
    default: return Speaker::Aux;
  }
}

std::vector<Speaker> PositionsOf(const AVChannelLayout& layout) {
  // An empty list means that no positions are stated: for mono and stereo, and for a layout that
  // gives only a channel count.
  if (layout.nb_channels <= 2 || layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    return {};
  }
  std::vector<Speaker> positions;
  positions.reserve(static_cast<std::size_t>(layout.nb_channels));
  for (int channel = 0; channel < layout.nb_channels; ++channel) {
    // The list follows the order of the samples within a frame, so entry 2 describes the third
    // interleaved channel. A channel without a counterpart becomes Aux and keeps its place.
    positions.push_back(SpeakerFor(
        ffmpeg::api.av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(channel))));
  }
  return positions;
}

// A duration in `time_base` units as frames at `rate`.
std::int64_t FramesOf(std::int64_t duration, AVRational time_base, int rate) {
  // An unusable time base gives 0, which the callers' fields treat as an unknown length.
  if (time_base.den <= 0 || time_base.num <= 0) {
    return 0;
  }
  // Floating point keeps the product from overflowing 64 bits. For example, 2,500,000 units of
  // 1/1,000,000 s at 48,000 Hz are 120,000 frames.
  const long double frames =
      static_cast<long double>(duration) * time_base.num * rate / time_base.den;
  // The limit lies just under INT64_MAX, so the cast never sees a value it can't hold; adding 0.5
  // rounds to the nearest frame.
  return frames >= 9e18L ? INT64_MAX : static_cast<std::int64_t>(frames + 0.5L);
}

}  // namespace

bool FfmpegTakesHead(std::span<const unsigned char> head) {
  // The entry that begins with zero bytes needs its explicit length: built from the bare literal,
  // the view would end at the first zero and, being empty, match every file.
  static constexpr std::string_view kMagic[] = {
      "\x1a\x45\xdf\xa3",                  // Matroska, WebM
      "\x30\x26\xb2\x75\x8e\x66\xcf\x11",  // ASF: WMA, WMV
      std::string_view("\x00\x00\x01\xba", 4),  // MPEG program stream
      "wvpk", "MAC ", "#!AMR", ".RMF", "FLV\x01", "Extended Module: ", "IMPM"};
  for (const std::string_view magic : kMagic) {
    if (StartsWith(head, magic)) {
      return true;
    }
  }
  // These marks don't stand at the start. A RIFF file counts only with "AVI " at byte 8, so a WAV
  // file isn't claimed here. "SCRM" ends at byte 48, within the kHeadBytes the table looks at.
  return StartsWith(head, "ftyp", 4) || (StartsWith(head, "RIFF") && StartsWith(head, "AVI ", 8)) ||
         StartsWith(head, "SCRM", 44);
}

// A failure is not reported here: Open asks LoadFfmpeg again and puts its reason in the refusal.
void PrepareFfmpeg(const std::string& /*path*/) {
  LoadFfmpeg();
}

StreamOpening FfmpegStream::Open(const std::string& path) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return Refusal(kMediaCannotOpenFile, "Cannot open " + Quoted(path) + ": " + std::strerror(errno));
  }
  struct stat status {};
  // The check is made on the open descriptor, not on the path, so it holds for the very file that
  // will be read.
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Refusal(kMediaNotRegularFile, "Cannot play " + Quoted(path) + ": it is not a regular file");
  }
  std::unique_ptr<FfmpegStream> stream(new FfmpegStream());
  // From here the stream owns the descriptor, and every refusal below releases whatever has been
  // built so far through the destructor.
  stream->descriptor_ = descriptor;
  const auto refuse = [&path](const std::string& why) {
    return Refusal(kMediaCannotDecode, "Cannot play " + Quoted(path) + ": " + why);
  };
  if (const os::Status& loaded = LoadFfmpeg(); !loaded) {
    return refuse("the decoder is missing (the libavformat59 package brings it): " +
                  loaded.Error().reason);
  }
  // Drops an error left over from an earlier file, which Reason would otherwise quote for this
  // one.
  TakeFfmpegMessage();

  // The buffer must come from av_malloc, because FFmpeg may free it and put another in its place.
  auto* buffer = static_cast<unsigned char*>(ffmpeg::api.av_malloc(kIoBufferBytes));
  // FFmpeg keeps the address of descriptor_. It stays valid because the stream lives on the heap
  // and only the pointer to it is moved. The 0 makes the context read-only, hence no write
  // callback.
  stream->io_ = ffmpeg::api.avio_alloc_context(buffer, kIoBufferBytes, 0, &stream->descriptor_,
                                               ReadPacket, nullptr, Seek);
  stream->container_ = ffmpeg::api.avformat_alloc_context();
  if (buffer == nullptr || stream->io_ == nullptr || stream->container_ == nullptr) {
    // Without an I/O context nothing owns the buffer yet; with one, the destructor frees it.
    if (stream->io_ == nullptr) {
      ffmpeg::api.av_free(buffer);
    }
    return refuse("out of memory");
  }
  AVFormatContext* container = stream->container_;
  // With pb already set, avformat_open_input reads through the callbacks, and the path serves only
  // as a name. The custom I/O flag leaves pb for the destructor to free.
  container->pb = stream->io_;
  container->flags |= AVFMT_FLAG_CUSTOM_IO;
  container->io_open = RefuseOtherFiles;
  AVDictionary* options = nullptr;
  ffmpeg::api.av_dict_set(&options, "protocol_whitelist", "file", 0);
  ffmpeg::api.av_dict_set(&options, "format_whitelist", kFfmpegFormats, 0);
  ffmpeg::api.av_dict_set(&options, "codec_whitelist", kFfmpegCodecs, 0);
  int result = ffmpeg::api.avformat_open_input(&stream->container_, path.c_str(), nullptr, &options);
  // The call leaves the options it didn't use in the dictionary, which still belongs to this
  // function.
  ffmpeg::api.av_dict_free(&options);
  if (result < 0) {
    stream->container_ = nullptr;  // freed by avformat_open_input
    return refuse(Reason(result));
  }
  container = stream->container_;

  // The first audio stream; the others are never read. Where the header
  // did not give its format (an MPEG stream), FFmpeg reads on to find it,
  // with only audio decoders allowed.
  const auto first_audio = [&] {
    for (unsigned index = 0; index < container->nb_streams; ++index) {
      if (container->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        return static_cast<int>(index);
      }
    }
    return -1;
  };
  // With no audio stream found the index is -1 and every stream known so far is discarded.
  const auto discard_others = [&] {
    for (unsigned index = 0; index < container->nb_streams; ++index) {
      container->streams[index]->discard =
          static_cast<int>(index) == stream->stream_index_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
  };
  stream->stream_index_ = first_audio();
  discard_others();
  // The index is tested first, as -1 must not reach the array. A header that already gives rate
  // and channels spares the longer probing.
  if (stream->stream_index_ < 0 ||
      container->streams[stream->stream_index_]->codecpar->sample_rate <= 0 ||
      container->streams[stream->stream_index_]->codecpar->ch_layout.nb_channels <= 0) {
    result = ffmpeg::api.avformat_find_stream_info(container, nullptr);
    if (result < 0) {
      return refuse(Reason(result));
    }
    // Probing may have added streams, so both the choice and the discarding are done again. The
    // packets it read are kept by FFmpeg and come back from av_read_frame.
    stream->stream_index_ = first_audio();
    discard_others();
  }
  if (stream->stream_index_ < 0) {
    return refuse("the file holds no sound");
  }
  AVStream* audio = container->streams[stream->stream_index_];
  const AVCodec* codec = ffmpeg::api.avcodec_find_decoder(audio->codecpar->codec_id);
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
    return refuse("its sound is in a format that can't be decoded");
  }
  stream->decoder_ = ffmpeg::api.avcodec_alloc_context3(codec);
  if (stream->decoder_ == nullptr ||
      ffmpeg::api.avcodec_parameters_to_context(stream->decoder_, audio->codecpar) < 0) {
    return refuse("its sound is in a format that can't be decoded");
  }
  // The decoder needs the unit of the packets' timestamps to interpret them.
  stream->decoder_->pkt_timebase = audio->time_base;
  stream->decoder_->thread_count = 1;
  AVDictionary* codec_options = nullptr;
  ffmpeg::api.av_dict_set(&codec_options, "codec_whitelist", kFfmpegCodecs, 0);
  result = ffmpeg::api.avcodec_open2(stream->decoder_, codec, &codec_options);
  ffmpeg::api.av_dict_free(&codec_options);
  if (result < 0) {
    return refuse(Reason(result));
  }
  const AVCodecContext* decoder = stream->decoder_;
  // Checked on the opened decoder, whose rate and channels may differ from the header's; these
  // figures define the output format.
  if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0 ||
      decoder->ch_layout.nb_channels > 64) {
    return refuse("the file gives no channels or no sample rate");
  }
  stream->format_ = {SampleType::Float32, decoder->ch_layout.nb_channels, decoder->sample_rate,
                     PositionsOf(decoder->ch_layout)};
  // The stream's own duration is preferred to the container's, which covers all streams. With
  // neither, the length stays 0 and Frames reports what has been decoded.
  if (audio->duration > 0 && audio->time_base.den > 0) {
    stream->container_frames_ = FramesOf(audio->duration, audio->time_base, decoder->sample_rate);
  } else if (container->duration > 0) {
    stream->container_frames_ =
        FramesOf(container->duration, AVRational{1, AV_TIME_BASE}, decoder->sample_rate);
  }
  // MP4 and its kin give the stream's exact length (their edit list): what
  // the last packet decodes to beyond it is the encoder's padding.
  if (audio->duration > 0 && std::string_view(container->iformat->name).substr(0, 3) == "mov") {
    stream->trim_to_ = stream->container_frames_;
  }
  stream->packet_ = ffmpeg::api.av_packet_alloc();
  stream->frame_ = ffmpeg::api.av_frame_alloc();
  if (stream->packet_ == nullptr || stream->frame_ == nullptr) {
    return refuse("out of memory");
  }
  return std::unique_ptr<DecodedStream>(std::move(stream));
}

FfmpegStream::~FfmpegStream() {
  // The pointers below are set only after LoadFfmpeg has succeeded. Testing each for null
  // therefore also keeps the function table from being called when the libraries didn't load.
  if (descriptor_ < 0) {
    return;
  }
  if (frame_ != nullptr) {
    ffmpeg::api.av_frame_free(&frame_);
  }
  if (packet_ != nullptr) {
    ffmpeg::api.av_packet_free(&packet_);
  }
  if (resampler_ != nullptr) {
    ffmpeg::api.swr_free(&resampler_);
  }
  if (decoder_ != nullptr) {
    ffmpeg::api.avcodec_free_context(&decoder_);
  }
  if (container_ != nullptr) {
    ffmpeg::api.avformat_close_input(&container_);
  }
  // Freed after the container, which refers to it until closed. The buffer is taken from the
  // context because it may no longer be the one Open allocated.
  if (io_ != nullptr) {
    ffmpeg::api.av_free(io_->buffer);
    ffmpeg::api.avio_context_free(&io_);
  }
  ::close(descriptor_);
}

// Replaces pending_ with the frame converted to the stream's format, or, for a null frame, with
// what the resampler still holds. Call it only when pending_ has been given out entirely, since
// the old contents are overwritten.
bool FfmpegStream::Convert(AVFrame* frame) {
  const int channels = format_.channels;
  if (frame != nullptr && (resampler_ == nullptr || frame->format != input_format_ ||
                           frame->sample_rate != input_rate_ ||
                           frame->ch_layout.nb_channels != input_channels_)) {
    // The first frame, or one whose kind changed: the resampler is set up
    // for it, and gives the stream's format still.
    if (resampler_ != nullptr) {
      ffmpeg::api.swr_free(&resampler_);
    }
    // Always the stream's channels: a decoder may change its layout from
    // one frame to the next, and the output was opened for the first.
    AVChannelLayout out{};
    if (decoder_->ch_layout.nb_channels == channels) {
      ffmpeg::api.av_channel_layout_copy(&out, &decoder_->ch_layout);
    } else {
      ffmpeg::api.av_channel_layout_default(&out, channels);
    }
    const int made = ffmpeg::api.swr_alloc_set_opts2(
        &resampler_, &out, AV_SAMPLE_FMT_FLT, format_.rate, &frame->ch_layout,
        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    ffmpeg::api.av_channel_layout_uninit(&out);
    if (made < 0 || ffmpeg::api.swr_init(resampler_) < 0) {
      return false;
    }
    // Recorded only once the resampler works, so the comparison above describes one that was
    // really set up.
    input_format_ = frame->format;
    input_rate_ = frame->sample_rate;
    input_channels_ = frame->ch_layout.nb_channels;
  }
  if (resampler_ == nullptr) {
    return false;
  }
  // Room for what the frame brings and what the resampler holds back.
  const int room = (frame != nullptr ? frame->nb_samples * 2 : 0) + 4096;
  // Room counts frames and pending_ counts samples: a stereo frame of 1024 gives 1024 * 2 + 4096 =
  // 6144 frames, or 12,288 floats.
  pending_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels));
  pending_at_ = 0;
  // Interleaved output has a single plane, so the address of one pointer serves as the plane
  // array.
  auto* out = reinterpret_cast<std::uint8_t*>(pending_.data());
  const int got = ffmpeg::api.swr_convert(
      resampler_, &out, room, frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
      frame != nullptr ? frame->nb_samples : 0);
  // Shrinks to what was really produced; an error counts as 0 and leaves pending_ empty.
  pending_.resize(static_cast<std::size_t>(std::max(got, 0)) * static_cast<std::size_t>(channels));
  return got >= 0;
}

// Asks the decoder for a frame first and feeds it a packet only when it wants one, as one packet
// may yield several frames or none.
bool FfmpegStream::DecodeMore() {
  for (;;) {
    if (!decoder_drained_) {
      const int received = ffmpeg::api.avcodec_receive_frame(decoder_, frame_);
      if (received == 0) {
        const bool converted = Convert(frame_);
        ffmpeg::api.av_frame_unref(frame_);
        if (!converted) {
          return false;
        }
        // The resampler may keep a short frame's samples to itself; true is returned only when
        // there is something to give out.
        if (!pending_.empty()) {
          return true;
        }
        continue;
      }
      if (received == AVERROR_EOF) {
        decoder_drained_ = true;
        continue;
      }
      if (received != AVERROR(EAGAIN)) {
        return false;  // a damaged stream ends where it breaks
      }
      // The decoder has been told of the end and still asks for input: stopping here prevents an
      // endless loop.
      if (end_of_file_) {
        return false;
      }
      // The decoder wants more: the next packet of the stream, or the end.
      for (;;) {
        const int read = ffmpeg::api.av_read_frame(container_, packet_);
        // A read error is treated like the end of the file. The null packet switches the decoder
        // to draining, so the frames it holds back are still received.
        if (read < 0) {
          end_of_file_ = true;
          ffmpeg::api.avcodec_send_packet(decoder_, nullptr);
          break;
        }
        if (packet_->stream_index == stream_index_) {
          const int sent = ffmpeg::api.avcodec_send_packet(decoder_, packet_);
          ffmpeg::api.av_packet_unref(packet_);
          // A packet with invalid data is skipped and decoding goes on with the next; another
          // failure ends the feeding, but what was decoded before it is still drained.
          if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            end_of_file_ = true;
            ffmpeg::api.avcodec_send_packet(decoder_, nullptr);
          }
          break;
        }
        ffmpeg::api.av_packet_unref(packet_);
      }
      continue;
    }
    // All decoded: what the resampler still holds.
    if (resampler_flushed_ || resampler_ == nullptr) {
      return false;
    }
    // Set before the call, so the resampler is flushed once whatever the result.
    resampler_flushed_ = true;
    return Convert(nullptr) && !pending_.empty();
  }
}

std::size_t FfmpegStream::ReadFrames(void* destination, std::size_t frames) {
  // Once a call has returned 0, all later ones do too, without touching the decoder again.
  if (ran_dry_.load()) {
    return 0;
  }
  const auto channels = static_cast<std::size_t>(format_.channels);
  auto* out = static_cast<float*>(destination);
  std::size_t written = 0;
  // Cuts the request at the stream's stated length. With trim_to_ at 100,000 and 99,500 frames
  // given, a request for 1024 becomes 500; the next becomes 0 and ends the stream.
  if (trim_to_ > 0) {
    frames = static_cast<std::size_t>(
        std::clamp<std::int64_t>(trim_to_ - decoded_.load(), 0, static_cast<std::int64_t>(frames)));
  }
  while (written < frames) {
    if (pending_at_ >= pending_.size()) {
      if (!DecodeMore()) {
        break;
      }
    }
    // Samples are divided by channels to count whole frames: with 12 stereo samples pending and 4
    // given out, 4 frames remain.
    const std::size_t take =
        std::min(frames - written, (pending_.size() - pending_at_) / channels);
    std::copy_n(pending_.data() + pending_at_, take * channels, out + written * channels);
    pending_at_ += take * channels;
    written += take;
  }
  // Only a call that yields nothing marks the end; a short count doesn't. A request for 0 frames
  // would also set the mark.
  if (written == 0) {
    ran_dry_.store(true);
    return 0;
  }
  decoded_.fetch_add(static_cast<std::int64_t>(written));
  return written;
}

std::int64_t FfmpegStream::Frames() const noexcept {
  const std::int64_t decoded = decoded_.load();
  // The maximum keeps the length from falling behind the position: a stated 1000 with 1200 decoded
  // gives 1200. If the stream runs dry at 900, the answer becomes 900.
  return ran_dry_.load() ? decoded : std::max(container_frames_, decoded);
}

}  // namespace media
