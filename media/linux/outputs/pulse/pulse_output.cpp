#include "pulse_output.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace media {
namespace {

// The stream's buffering, in two phases. With the latency adjusted, the
// server asks the sink for a latency of (target - 2 * request) / 2, and the
// sink runs at the least any of its streams asks for. The server asks for
// more in requests of 150 ms in both phases: PipeWire sets up new buffers
// when the request size changes, and a block of the sound was lost at that
// moment now and then.
//
// While the sound plays: 404 ms of target, which asks the sink for 52 ms.
// That is no less than a sink already runs at for others, so joining it
// does not shrink how far the sink can take back what it has already mixed
// ahead: the sound is mixed in at once rather than after that. The server
// asks for more when less than 254 ms is left, so a busy machine that does
// not let the program run for a quarter of a second still does not break
// the sound, and the program wakes seldom.
//
// For the end: 304 ms of target, which asks for 2 ms (or the least the sink
// can do), so that the sink plays the end out in small steps and the drain
// is reported about 2 ms after the last sample was heard, rather than up to
// a long step later. Every stream on the sink is mixed in those steps while
// they last, and the server wakes for each: they are asked for only for the
// last 100 ms of the sound, not as soon as all of it is written (up to 404
// ms before its end). That leaves time for the server to take the change
// and for the sink to finish a step of the playing phase (52 ms at most).
//
// Not on PipeWire: there the latency asked for becomes the cycle of the
// whole graph (256 frames at the least), so every stream on the desktop
// would run in short cycles for the end of the chime, and a short cycle is
// the one a busy machine misses: a block of the sound was lost twice as
// often. Its drain is reported no sooner for it either: it follows the
// graph's cycle.
constexpr pa_usec_t kPlayingTargetUs = 404 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kEndingTargetUs = 304 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kEndingWindowUs = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kRequestUs = 150 * PA_USEC_PER_MSEC;
// Written before the stream starts. The rest of the server's first request
// follows as soon as the server has taken the uncork (OnUncorked), well
// under a millisecond later, so this only has to last until then; but all
// of it is decoded at the tick, before the first sample can play, so it is
// kept short. It still covers what the sink mixes ahead when the stream
// joins it, up to the latency this stream asks of it while it plays
// (above); with less the sink may run short at the start, and a shorter
// prefill made the sound end no sooner (docs/performance.md). The server starts playing once it holds this
// much, and waits for it again should it ever run short. Once all is
// written, the drain lets the server play whatever it holds.
constexpr pa_usec_t kPrefillUs = 60 * PA_USEC_PER_MSEC;
static_assert(kPrefillUs >= (kPlayingTargetUs - 2 * kRequestUs) / 2,
              "the prefill covers what the sink mixes ahead at the start");
// Written each time the server reports that the stream ran dry without
// having asked for more (OnRanDry): more than it waits for before it plays
// again, so that a server that stopped asking runs dry less often.
constexpr pa_usec_t kRanDryWriteUs = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kServerDefault = static_cast<pa_usec_t>(-1);

struct BufferTimes {
  pa_usec_t target_us;
  pa_usec_t prebuffer_us;  // or kServerDefault
};

pa_buffer_attr Buffering(BufferTimes times, const pa_sample_spec& sample_spec) {
  pa_buffer_attr attributes;
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength =
      static_cast<std::uint32_t>(pulse::api.pa_usec_to_bytes(times.target_us, &sample_spec));
  attributes.prebuf = times.prebuffer_us == kServerDefault
                          ? static_cast<std::uint32_t>(-1)
                          : static_cast<std::uint32_t>(
                                pulse::api.pa_usec_to_bytes(times.prebuffer_us, &sample_spec));
  attributes.minreq =
      static_cast<std::uint32_t>(pulse::api.pa_usec_to_bytes(kRequestUs, &sample_spec));
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  return attributes;
}

pa_channel_position_t PulsePosition(Speaker speaker, int aux) {
  switch (speaker) {
    case Speaker::Mono: return PA_CHANNEL_POSITION_MONO;
    case Speaker::FrontLeft: return PA_CHANNEL_POSITION_FRONT_LEFT;
    case Speaker::FrontRight: return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case Speaker::FrontCenter: return PA_CHANNEL_POSITION_FRONT_CENTER;
    case Speaker::LowFrequency: return PA_CHANNEL_POSITION_LFE;
    case Speaker::BackLeft: return PA_CHANNEL_POSITION_REAR_LEFT;
    case Speaker::BackRight: return PA_CHANNEL_POSITION_REAR_RIGHT;
    case Speaker::FrontLeftOfCenter: return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case Speaker::FrontRightOfCenter: return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case Speaker::BackCenter: return PA_CHANNEL_POSITION_REAR_CENTER;
    case Speaker::SideLeft: return PA_CHANNEL_POSITION_SIDE_LEFT;
    case Speaker::SideRight: return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case Speaker::TopCenter: return PA_CHANNEL_POSITION_TOP_CENTER;
    case Speaker::TopFrontLeft: return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case Speaker::TopFrontCenter: return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case Speaker::TopFrontRight: return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case Speaker::TopBackLeft: return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
    case Speaker::TopBackCenter: return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
    case Speaker::TopBackRight: return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
    case Speaker::Aux: break;
  }
  return static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + std::min(aux, 31));
}

// The stream's channel map: each channel where the file puts it. Mono and
// stereo get the map they always had.
pa_channel_map ChannelMap(const StreamFormat& format, std::uint8_t channels) {
  pa_channel_map map{};
  if (format.positions.empty()) {
    pulse::api.pa_channel_map_init_extend(&map, channels, PA_CHANNEL_MAP_WAVEEX);
    return map;
  }
  map.channels = channels;
  int aux = 0;
  for (std::uint8_t channel = 0; channel < channels; ++channel) {
    const Speaker speaker = format.positions[channel];
    map.map[channel] = PulsePosition(speaker, aux);
    aux += speaker == Speaker::Aux ? 1 : 0;
  }
  return map;
}

pa_sample_format_t PulseFormat(SampleType type) {
  return type == SampleType::Int16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
}

}  // namespace

// One playback stream on the sound server. Main thread only: the libpulse
// callbacks run while the message loop waits, or while Open waits for the
// connection or the stream to be set up, never in the middle of Start or
// FramesPlayed. The stream is released before the connection it was made
// on.
class PulseOutput final : public Output {
 public:
  explicit PulseOutput(std::unique_ptr<PulseConnection> connection)
      : connection_(std::move(connection)) {}
  ~PulseOutput() override;

  const std::string& ApplicationName() const { return connection_->ApplicationName(); }
  // Starts creating a stream for `likely` once the connection is ready,
  // while the program waits for its message loop, and returns at once.
  void SetUpAhead(const OutputRequest& likely);
  // Readies the output for `request`: the stream set up ahead when it was
  // for the same request, otherwise a new one (the other ended once the new
  // one is ready). Waits until the stream is ready (corked); returns why
  // not.
  os::Status Open(const OutputRequest& request);

  void Start(FrameSource& source, FinishedHandler finished) override;
  std::int64_t FramesPlayed() const override;

 private:
  // The position as libpulse has it now (the server's latest word, counted
  // on at the pace of the sound since), or -1 when it has none.
  std::int64_t ReportedFrames() const;
  // Asks the server for its timing information; OnTimingUpdate takes the
  // answer.
  void AskForTiming();
  // Starts creating the stream on the ready connection; returns why not.
  os::Status BeginStream(const OutputRequest& request);
  // Waits until the stream begun is ready; returns why not.
  os::Status AwaitStream();
  // Ends a stream on the server, with no more callbacks.
  struct StreamReleaser {
    void operator()(pa_stream* stream) const;
  };
  using OwnedStream = std::unique_ptr<pa_stream, StreamReleaser>;
  // Ends the stream, if there is one.
  void ReleaseStream() { const OwnedStream released(std::exchange(stream_, nullptr)); }
  // Fixes the position at the moment of a failure.
  void FreezePosition();
  bool Healthy() const;
  void Fill(std::size_t bytes);
  // Asks for the small end-phase latency (not on PipeWire), then for the
  // drain; on PulseAudio not before the last kEndingWindowUs of the sound.
  // Called once, when all of the sound is written and the stream has been
  // started.
  void EndStream();
  // Asks for the small end-phase latency, then (OnRebuffered) the drain.
  void PlayEndInSmallSteps();
  // How long until the last sample written is heard, counted from the
  // position libpulse has now; before the server's first word, from the
  // start as if the sink had no latency, which puts the end sooner than it
  // is.
  pa_usec_t TimeUntilEndIsHeard() const;
  void Drain();
  void Finish(bool drained);

  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
  // Writes the rest of what the server asked for before the start, while
  // the prefill plays.
  static void OnUncorked(pa_stream* stream, int success, void* self);
  // The server ran out of sound to play. Writes what it needs to start
  // again without waiting to be asked.
  static void OnRanDry(pa_stream* stream, void* self);
  static void OnEndingDue(pa_mainloop_api* api, pa_time_event* timer, const struct timeval* now,
                          void* self);
  static void OnRebuffered(pa_stream* stream, int success, void* self);
  static void OnDrained(pa_stream* stream, int success, void* self);
  static void OnTimingUpdate(pa_stream* stream, void* self);

  std::unique_ptr<PulseConnection> connection_;
  StreamFormat format_;
  pa_sample_spec sample_spec_{};
  pa_stream* stream_ = nullptr;
  OutputRequest stream_request_;  // what stream_ was made for
  // Fires kEndingWindowUs before the end is heard (see EndStream).
  pa_time_event* ending_timer_ = nullptr;

  FrameSource* source_ = nullptr;
  FinishedHandler finished_;
  bool started_ = false;
  bool uncorked_ = false;
  bool all_written_ = false;  // the source has run dry
  bool draining_ = false;
  bool finished_called_ = false;
  std::int64_t frames_written_ = 0;
  bool failed_ = false;
  // The position in the server's latest timing information (asked for with
  // each request that is given sound, OnWritable), so that it is still
  // known after a failure.
  std::int64_t frames_played_ = 0;
  std::chrono::steady_clock::time_point started_at_;
};

void PulseOutput::SetUpAhead(const OutputRequest& likely) {
  connection_->SetReadyHandler([this, likely] {
    connection_->RestartDeadline(kStreamSetupTimeout);
    if (!BeginStream(likely)) {
      ReleaseStream();
    }
  });
}

os::Status PulseOutput::Open(const OutputRequest& request) {
  connection_->SetReadyHandler(nullptr);
  if (stream_ != nullptr && stream_request_ == request) {
    os::Status awaited = AwaitStream();
    if (awaited || connection_->TimedOut() || !connection_->Ready()) {
      return awaited;
    }
    // The server ended the stream set up ahead (its sink went away, say)
    // but still takes new ones.
  }
  // A stream set up ahead for another request is ended once the new one is
  // ready (or has failed): on PipeWire, ended first, it held the new one's
  // setting up back by some milliseconds.
  const OwnedStream unused(std::exchange(stream_, nullptr));
  if (os::Status ready = connection_->WaitUntilReady(); !ready) {
    return ready;
  }
  // A server that took many new clients at once may take a while to set
  // their streams up as well: creating the stream has a bound of its own.
  connection_->RestartDeadline(kStreamSetupTimeout);
  if (os::Status begun = BeginStream(request); !begun) {
    return begun;
  }
  return AwaitStream();
}

os::Status PulseOutput::BeginStream(const OutputRequest& request) {
  format_ = request.format;
  stream_request_ = request;
  pa_context* context = connection_->Context();
  const pa_sample_spec sample_spec{PulseFormat(format_.type),
                                   static_cast<std::uint32_t>(format_.rate),
                                   static_cast<std::uint8_t>(std::min(format_.channels, 255))};
  if (format_.channels > static_cast<int>(PA_CHANNELS_MAX) ||
      !pulse::api.pa_sample_spec_valid(&sample_spec)) {
    return os::Failure{"cannot play " + std::to_string(format_.channels) + " channels at " +
                       std::to_string(format_.rate) + " Hz"};
  }
  if (!format_.positions.empty() &&
      format_.positions.size() != static_cast<std::size_t>(format_.channels)) {
    return os::Failure{"the channel layout does not match the " +
                       std::to_string(format_.channels) + " channels"};
  }
  const pa_channel_map map = ChannelMap(format_, sample_spec.channels);

  pa_proplist* media = pulse::api.pa_proplist_new();
  pulse::api.pa_proplist_sets(media, PA_PROP_MEDIA_ROLE, "event");
  pulse::api.pa_proplist_sets(media, PA_PROP_MEDIA_NAME, request.media_name.c_str());
  pulse::api.pa_proplist_sets(media, PA_PROP_MEDIA_FILENAME, request.media_file_name.c_str());
  stream_ = pulse::api.pa_stream_new_with_proplist(context, request.media_name.c_str(),
                                                   &sample_spec, &map, media);
  pulse::api.pa_proplist_free(media);
  if (stream_ == nullptr) {
    return connection_->Failed();
  }
  pulse::api.pa_stream_set_state_callback(stream_, OnStreamState, this);
  pulse::api.pa_stream_set_write_callback(stream_, OnWritable, this);
  pulse::api.pa_stream_set_underflow_callback(stream_, OnRanDry, this);
  pulse::api.pa_stream_set_latency_update_callback(stream_, OnTimingUpdate, this);

  sample_spec_ = sample_spec;
  const pa_buffer_attr attributes =
      Buffering({.target_us = kPlayingTargetUs, .prebuffer_us = kPrefillUs}, sample_spec);
  // No automatic timing updates: libpulse then asks the server 10 ms after
  // the start, a change of buffering or the drain (and whenever its timing
  // data is out of date), and again at doubling intervals from each, a good
  // part of the CPU the program spends once the sound starts, and more of
  // the server's (docs/performance.md). The position is only needed
  // after a failure; the server's word on it is asked for with each of its
  // requests for more while sound is left to write (OnWritable).
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING);
  if (pulse::api.pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr,
                                            nullptr) < 0) {
    return connection_->Failed();
  }
  return os::Ok();
}

os::Status PulseOutput::AwaitStream() {
  const bool ready = connection_->WaitUntil(
      [this] { return pulse::api.pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
  if (!ready || pulse::api.pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return connection_->Failed();
  }
  connection_->DisarmDeadline();
  connection_->SetLostHandler([this] {
    if (started_) {
      Finish(false);
    }
  });
  return os::Ok();
}

PulseOutput::~PulseOutput() {
  // With the loop stopped first, no callback comes while the stream and the
  // connection are released; closing the connection ends the stream on the
  // server.
  connection_->StopLoop();
  connection_->SetLostHandler(nullptr);
  connection_->SetReadyHandler(nullptr);
  connection_->CancelTimer(ending_timer_);
  ReleaseStream();
}

void PulseOutput::StreamReleaser::operator()(pa_stream* stream) const {
  pulse::api.pa_stream_set_state_callback(stream, nullptr, nullptr);
  pulse::api.pa_stream_set_write_callback(stream, nullptr, nullptr);
  pulse::api.pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pulse::api.pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
  pulse::api.pa_stream_disconnect(stream);
  pulse::api.pa_stream_unref(stream);
}

bool PulseOutput::Healthy() const {
  return connection_->Ready() && pulse::api.pa_stream_get_state(stream_) == PA_STREAM_READY;
}

void PulseOutput::Start(FrameSource& source, FinishedHandler finished) {
  source_ = &source;
  finished_ = std::move(finished);
  started_ = true;
  started_at_ = std::chrono::steady_clock::now();
  if (!Healthy()) {
    Finish(false);
    return;
  }
  // Write the first part before uncorking, so that the sound starts whole.
  // The rest of what the server asked for is written once it has taken the
  // uncork (OnUncorked): it asks again only after playing a request's worth.
  const std::size_t writable = pulse::api.pa_stream_writable_size(stream_);
  if (writable == static_cast<std::size_t>(-1)) {
    Finish(false);
    return;
  }
  Fill(std::min(writable, pulse::api.pa_usec_to_bytes(kPrefillUs, &sample_spec_)));
  if (finished_called_) {
    return;
  }
  pa_operation* uncork = pulse::api.pa_stream_cork(stream_, 0, OnUncorked, this);
  if (uncork == nullptr) {
    Finish(false);
    return;
  }
  pulse::api.pa_operation_unref(uncork);
  uncorked_ = true;
  if (all_written_) {
    // A sound shorter than the prefill never fills the server up to where
    // it would start on its own: start it now.
    pa_operation* trigger = pulse::api.pa_stream_trigger(stream_, nullptr, nullptr);
    if (trigger != nullptr) {
      pulse::api.pa_operation_unref(trigger);
    }
    EndStream();
  }
}

std::int64_t PulseOutput::FramesPlayed() const {
  return frames_played_;
}

std::int64_t PulseOutput::ReportedFrames() const {
  pa_usec_t played_us = 0;
  if (stream_ == nullptr || pulse::api.pa_stream_get_time(stream_, &played_us) < 0) {
    return -1;
  }
  return std::min(frames_written_,
                  static_cast<std::int64_t>(played_us * static_cast<pa_usec_t>(format_.rate) /
                                            PA_USEC_PER_SEC));
}

void PulseOutput::FreezePosition() {
  // The server can no longer say how far it got: the position stays at its
  // latest word (OnTimingUpdate takes no more).
  failed_ = true;
}

void PulseOutput::Fill(std::size_t bytes) {
  const std::size_t frame_bytes = format_.BytesPerFrame();
  while (bytes >= frame_bytes && !all_written_ && !finished_called_) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    if (pulse::api.pa_stream_begin_write(stream_, &buffer, &size) < 0 || size < frame_bytes) {
      Finish(false);
      return;
    }
    const std::size_t frames = std::min(size, bytes) / frame_bytes;
    const std::size_t got = source_->ReadFrames(buffer, frames);
    if (got == 0) {
      pulse::api.pa_stream_cancel_write(stream_);
      all_written_ = true;
      if (uncorked_) {
        EndStream();
      }
      return;
    }
    if (pulse::api.pa_stream_write(stream_, buffer, got * frame_bytes, nullptr, 0,
                                   PA_SEEK_RELATIVE) < 0) {
      Finish(false);
      return;
    }
    frames_written_ += static_cast<std::int64_t>(got);
    bytes -= got * frame_bytes;
  }
}

void PulseOutput::EndStream() {
  if (draining_) {
    return;
  }
  draining_ = true;
  if (connection_->ServerIsPipeWire()) {
    Drain();
    return;
  }
  // The small steps wait for the last kEndingWindowUs of the sound, which
  // plays on as it did until then. Should the program be held up past the
  // end, the stream runs dry and the drain is reported as soon as it is
  // asked for.
  if (const pa_usec_t left = TimeUntilEndIsHeard(); left > kEndingWindowUs) {
    ending_timer_ = connection_->StartTimer(left - kEndingWindowUs, OnEndingDue, this);
    if (ending_timer_ != nullptr) {
      return;
    }
  }
  PlayEndInSmallSteps();
}

pa_usec_t PulseOutput::TimeUntilEndIsHeard() const {
  std::int64_t played = ReportedFrames();
  if (played < 0) {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started_at_;
    played = static_cast<std::int64_t>(since.count() * format_.rate);
  }
  const std::int64_t left = std::max<std::int64_t>(0, frames_written_ - played);
  return static_cast<pa_usec_t>(left) * PA_USEC_PER_SEC / static_cast<pa_usec_t>(format_.rate);
}

void PulseOutput::OnEndingDue(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                              void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  output->connection_->CancelTimer(output->ending_timer_);
  if (!output->finished_called_) {
    output->PlayEndInSmallSteps();
  }
}

void PulseOutput::PlayEndInSmallSteps() {
  // Should the server not take the new buffering, the drain still comes,
  // only later.
  const pa_buffer_attr ending =
      Buffering({.target_us = kEndingTargetUs, .prebuffer_us = kServerDefault}, sample_spec_);
  pa_operation* rebuffer =
      pulse::api.pa_stream_set_buffer_attr(stream_, &ending, OnRebuffered, this);
  if (rebuffer != nullptr) {
    pulse::api.pa_operation_unref(rebuffer);
    return;
  }
  Drain();
}

void PulseOutput::OnRebuffered(pa_stream*, int, void* self) {
  static_cast<PulseOutput*>(self)->Drain();
}

void PulseOutput::Drain() {
  pa_operation* drain = pulse::api.pa_stream_drain(stream_, OnDrained, this);
  if (drain == nullptr) {
    Finish(false);
    return;
  }
  pulse::api.pa_operation_unref(drain);
}

void PulseOutput::Finish(bool drained) {
  if (finished_called_) {
    return;
  }
  if (!drained) {
    FreezePosition();
  }
  finished_called_ = true;
  if (finished_) {
    finished_(drained);
  }
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (!PA_STREAM_IS_GOOD(pulse::api.pa_stream_get_state(stream)) && output->started_) {
    output->Finish(false);
  }
}

void PulseOutput::OnWritable(pa_stream*, std::size_t bytes, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (output->started_) {
    // Only while there is sound to write: PipeWire's server asks a stream
    // that plays out its end for the little it lacks again and again (19
    // times for a 0.1 s click), and a query for each was as many more
    // round trips. Asked before the writing, which may end with the drain.
    if (!output->all_written_) {
      output->AskForTiming();
    }
    output->Fill(bytes);
  }
}

void PulseOutput::AskForTiming() {
  if (finished_called_ || !Healthy()) {
    return;
  }
  pa_operation* update = pulse::api.pa_stream_update_timing_info(stream_, nullptr, nullptr);
  if (update != nullptr) {
    pulse::api.pa_operation_unref(update);
  }
}

void PulseOutput::OnRanDry(pa_stream*, void* self) {
  // A server asks for more before the stream runs dry; one that has fallen
  // behind may not: PipeWire's pulse server, with many new streams at once,
  // was seen to stop asking a stream for more altogether, and the sound
  // stopped for good. The protocol lets a client write more than it was
  // asked for (the server keeps it), so write more than the server waits
  // for before it plays again, and again at every report like this one,
  // until the whole sound is written.
  auto* output = static_cast<PulseOutput*>(self);
  if (output->started_ && output->uncorked_) {
    output->Fill(pulse::api.pa_usec_to_bytes(kRanDryWriteUs, &output->sample_spec_));
  }
}

void PulseOutput::OnUncorked(pa_stream* stream, int, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  const std::size_t writable = pulse::api.pa_stream_writable_size(stream);
  if (writable != static_cast<std::size_t>(-1)) {
    output->Fill(writable);
  }
}

void PulseOutput::OnTimingUpdate(pa_stream* stream, void* self) {
  // The server's own count: what it has read of the stream, less what its
  // sink still holds of that.
  auto* output = static_cast<PulseOutput*>(self);
  const pa_timing_info* timing = pulse::api.pa_stream_get_timing_info(stream);
  if (output->failed_ || timing == nullptr || timing->read_index_corrupt) {
    return;
  }
  const auto rate = static_cast<std::int64_t>(output->format_.rate);
  const std::int64_t read =
      timing->read_index / static_cast<std::int64_t>(output->format_.BytesPerFrame());
  const auto in_sink = static_cast<std::int64_t>(timing->sink_usec) * rate / 1000000;
  output->frames_played_ = std::clamp<std::int64_t>(read - in_sink, 0, output->frames_written_);
}

void PulseOutput::OnDrained(pa_stream*, int success, void* self) {
  static_cast<PulseOutput*>(self)->Finish(success != 0);
}

PreparedPulseOutput::PreparedPulseOutput(std::unique_ptr<PulseConnection> connection,
                                         const std::optional<OutputRequest>& likely)
    : output_(std::make_unique<PulseOutput>(std::move(connection))) {
  if (likely) {
    output_->SetUpAhead(*likely);
  }
}

PreparedPulseOutput::~PreparedPulseOutput() = default;

const std::string& PreparedPulseOutput::ApplicationName() const {
  return output_->ApplicationName();
}

OutputOpening PreparedPulseOutput::Open(const OutputRequest& request) {
  if (os::Status opened = output_->Open(request); !opened) {
    output_.reset();
    return opened.Error();
  }
  return std::unique_ptr<Output>(std::move(output_));
}

}  // namespace media
