/*
 * Plays one sound through a PulseAudio stream, driven by a threaded main loop that each output
 * creates for itself. Connect brings up the context and then the stream, sleeping on the loop
 * while the state callbacks signal it. Start fills the corked stream from the source and uncorks
 * it; from then on the writable callback keeps it filled until the source runs dry and a drain is
 * requested. The drain's answer or a failure ends in Finish, which reports the outcome once. All
 * of the playback state is shared between the caller's thread and the loop's thread under the main
 * loop's lock.
 */
#include "pulse_output.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>

namespace platform {
namespace {

// Short enough that the sound starts and ends promptly, long enough to ride
// out a busy machine without an underrun.
constexpr pa_usec_t kTargetLatencyUs = 50 * PA_USEC_PER_MSEC;

// Samples are passed in the machine's own byte order, so the source's frames need no conversion.
// Whatever is not Int16 is sent as 32-bit float.
pa_sample_format_t PulseFormat(SampleType type) {
  return type == SampleType::Int16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
}

// Owns a property list for the duration of one call.
class PropertyList {
 public:
  PropertyList() : list_(pa_proplist_new()) {}
  ~PropertyList() { pa_proplist_free(list_); }
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;

  void Set(const char* key, const std::string& value) {
    pa_proplist_sets(list_, key, value.c_str());
  }
  pa_proplist* get() const { return list_; }

 private:
  pa_proplist* list_;
};

// Holds the threaded main loop's lock for a scope.
class MainloopLock {
 public:
  // Waits until the loop's thread lets go of the lock. Callbacks already run with it held, and
  // libpulse forbids taking it on the loop's own thread, so they must not create one of these.
  explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    pa_threaded_mainloop_lock(loop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// One playback stream on the sound server. The libpulse callbacks run on the
// threaded main loop's thread with its lock held; the public functions take
// that lock, so the two never overlap.
class PulseOutput final : public AudioOutput {
 public:
  static OutputOpenResult Open(const OutputRequest& request, std::chrono::milliseconds timeout);
  ~PulseOutput() override;

  void Start(FrameSource& source, FinishedHandler finished) override;
  std::int64_t FramesPlayed() const override;

 private:
  explicit PulseOutput(const StreamFormat& format) : format_(format) {}

  std::string Connect(const OutputRequest& request, std::chrono::milliseconds timeout);
  std::string ContextError() const { return pa_strerror(pa_context_errno(context_)); }
  bool Healthy() const;
  void Fill(std::size_t bytes);
  void StartDrain();
  void Finish(bool drained);

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
  static void OnDrained(pa_stream* stream, int success, void* self);
  static void OnTimeout(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                        void* self);

  StreamFormat format_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  bool mainloop_running_ = false;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Set by OnTimeout and not cleared again: one deadline covers both the context wait and the
  // stream wait in Connect.
  bool timed_out_ = false;

  FrameSource* source_ = nullptr;
  FinishedHandler finished_;
  // Until this is set there is no source or handler to use, so the callbacks only wake Connect,
  // which reports failures itself.
  bool started_ = false;
  bool draining_ = false;
  bool finished_called_ = false;
  // Counts what the stream has accepted; it is the upper limit for FramesPlayed.
  std::int64_t frames_written_ = 0;
  // The last position worked out, returned again when the stream has no time to give. Mutable
  // because the const FramesPlayed updates it.
  mutable std::int64_t frames_played_ = 0;
};

// On failure the half-built output is destroyed on return, and its destructor releases whatever
// Connect had managed to create.
OutputOpenResult PulseOutput::Open(const OutputRequest& request,
                                   std::chrono::milliseconds timeout) {
  std::unique_ptr<PulseOutput> output(new PulseOutput(request.format));
  std::string error = output->Connect(request, timeout);
  if (!error.empty()) {
    return {nullptr, error};
  }
  return {std::move(output), {}};
}

// Returns an empty string once the stream is ready, otherwise the reason for the failure. It
// leaves the members as they are on failure, because the destructor copes with any stage reached
// here.
std::string PulseOutput::Connect(const OutputRequest& request, std::chrono::milliseconds timeout) {
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_ == nullptr) {
    return "cannot create a main loop";
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);

  PropertyList application;
  application.Set(PA_PROP_APPLICATION_NAME, request.application_name);
  application.Set(PA_PROP_APPLICATION_ID, "chimelet");
  context_ = pa_context_new_with_proplist(api, request.application_name.c_str(), application.get());
  if (context_ == nullptr) {
    return "cannot create a context";
  }
  // Set before connecting, so that no change of state goes unseen. No lock is needed up to here,
  // as the loop's thread does not run yet.
  pa_context_set_state_callback(context_, OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return ContextError();
  }
  if (pa_threaded_mainloop_start(mainloop_) < 0) {
    return "cannot start the main loop thread";
  }
  mainloop_running_ = true;

  MainloopLock lock(mainloop_);
  const auto timeout_us = static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC;
  // The loop's thread is live now, so this needs the lock taken above. The deadline is in
  // microseconds on libpulse's own clock: a timeout of 2000 ms becomes 2,000,000 added to now.
  pa_time_event* deadline =
      pa_context_rttime_new(context_, pa_rtclock_now() + timeout_us, OnTimeout, this);
  // Every return below goes through this, the successful one too, so that the timer cannot fire
  // after Connect is done with it. The reason is passed through unchanged.
  auto give_up = [&](std::string reason) {
    if (deadline != nullptr) {
      api->time_free(deadline);
    }
    return reason;
  };
  const std::string no_answer = "no answer within " + std::to_string(timeout.count()) + " ms";

  pa_context_state_t context_state = pa_context_get_state(context_);
  // The wait gives up the lock while it sleeps and holds it again when it returns. A wake-up does
  // not say what happened, so the state is read afresh and the loop decides.
  while (context_state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(context_state) && !timed_out_) {
    pa_threaded_mainloop_wait(mainloop_);
    context_state = pa_context_get_state(context_);
  }
  if (context_state != PA_CONTEXT_READY) {
    // After a timeout the context may still be in a good state with no error of its own, so the
    // timeout gets its own words.
    return give_up(timed_out_ ? no_answer : ContextError());
  }

  // The cap at 255 keeps the narrowing cast from wrapping, where 258 channels would turn into 2.
  // The check below still looks at the uncapped count.
  const pa_sample_spec spec{PulseFormat(format_.type), static_cast<std::uint32_t>(format_.rate),
                            static_cast<std::uint8_t>(std::min(format_.channels, 255))};
  if (format_.channels > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) {
    return give_up("cannot play " + std::to_string(format_.channels) + " channels at " +
                   std::to_string(format_.rate) + " Hz");
  }
  pa_channel_map map;
  // The extending variant also yields a map for channel counts that have no standard layout, by
  // adding auxiliary channels.
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

  PropertyList media;
  media.Set(PA_PROP_MEDIA_ROLE, "event");
  media.Set(PA_PROP_MEDIA_NAME, request.media_name);
  media.Set(PA_PROP_MEDIA_FILENAME, request.media_file_name);
  stream_ =
      pa_stream_new_with_proplist(context_, request.media_name.c_str(), &spec, &map, media.get());
  if (stream_ == nullptr) {
    return give_up(ContextError());
  }
  pa_stream_set_state_callback(stream_, OnStreamState, this);
  pa_stream_set_write_callback(stream_, OnWritable, this);

  pa_buffer_attr attributes;
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  // The target fill level: at 48 kHz stereo with 16-bit samples, 50 ms is 9600 bytes. The fields
  // set to -1 leave the choice to the server.
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  // Corked, so that nothing plays before Start. The two timing flags keep the stream's clock
  // updated and interpolated between the server's reports, which FramesPlayed relies on.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                     PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
  if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
    return give_up(ContextError());
  }
  pa_stream_state_t stream_state = pa_stream_get_state(stream_);
  while (stream_state != PA_STREAM_READY && PA_STREAM_IS_GOOD(stream_state) && !timed_out_) {
    pa_threaded_mainloop_wait(mainloop_);
    stream_state = pa_stream_get_state(stream_);
  }
  if (stream_state != PA_STREAM_READY) {
    return give_up(timed_out_ ? no_answer : ContextError());
  }
  return give_up({});
}

// The callbacks are cleared before disconnecting, so that the state changes this causes do not
// call back into an object being destroyed. The lock must be released before the loop is stopped,
// because stopping waits for the loop's thread, which may need the lock to end. If the thread
// never started, there is nothing to lock or stop.
PulseOutput::~PulseOutput() {
  if (mainloop_ == nullptr) {
    return;
  }
  if (mainloop_running_) {
    pa_threaded_mainloop_lock(mainloop_);
  }
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_running_) {
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
  }
  pa_threaded_mainloop_free(mainloop_);
}

bool PulseOutput::Healthy() const {
  return pa_context_get_state(context_) == PA_CONTEXT_READY &&
         pa_stream_get_state(stream_) == PA_STREAM_READY;
}

// The source must stay alive while the stream may still ask for frames, as only its address is
// kept. If the connection has already failed, the handler is called from within this call, on the
// caller's thread.
void PulseOutput::Start(FrameSource& source, FinishedHandler finished) {
  MainloopLock lock(mainloop_);
  source_ = &source;
  finished_ = std::move(finished);
  started_ = true;
  if (!Healthy()) {
    Finish(false);
    return;
  }
  // Fill the buffer before uncorking, so that the sound starts whole.
  const std::size_t writable = pa_stream_writable_size(stream_);
  if (writable == static_cast<std::size_t>(-1)) {
    Finish(false);
    return;
  }
  Fill(writable);
  // Needed even when the whole sound fitted in the buffer and its drain is already requested,
  // since a corked stream does not play out. Dropping the reference does not cancel the request.
  pa_operation* uncork = pa_stream_cork(stream_, 0, nullptr, nullptr);
  if (uncork != nullptr) {
    pa_operation_unref(uncork);
  }
}

std::int64_t PulseOutput::FramesPlayed() const {
  MainloopLock lock(mainloop_);
  pa_usec_t played_us = 0;
  if (stream_ != nullptr && pa_stream_get_time(stream_, &played_us) >= 0) {
    // Multiplies before dividing, to keep the precision: 250,000 us at 48,000 Hz gives 12,000
    // frames. A part of a frame is dropped.
    const auto frames = static_cast<std::int64_t>(played_us * static_cast<pa_usec_t>(format_.rate) /
                                                  PA_USEC_PER_SEC);
    // The interpolated clock is an estimate and may run ahead of the data, so the position is held
    // to what was written.
    frames_played_ = std::min(frames, frames_written_);
  }
  return frames_played_;
}

// Writes up to `bytes` bytes in whole frames; the caller holds the lock. A short read is not the
// end: with 9600 bytes wanted and 4-byte frames, a read of 1000 frames leaves 5600 bytes for the
// next round.
void PulseOutput::Fill(std::size_t bytes) {
  const std::size_t frame_bytes = format_.BytesPerFrame();
  while (bytes >= frame_bytes && !draining_ && !finished_called_) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    // `size` goes in as the wish and comes back as the room in the buffer, which may be smaller or
    // larger; hence the minimum taken below.
    if (pa_stream_begin_write(stream_, &buffer, &size) < 0 || size < frame_bytes) {
      Finish(false);
      return;
    }
    const std::size_t frames = std::min(size, bytes) / frame_bytes;
    const std::size_t got = source_->ReadFrames(buffer, frames);
    // No frames means the end of the sound. The buffer obtained above must be handed back, as
    // nothing will be written to it.
    if (got == 0) {
      pa_stream_cancel_write(stream_);
      StartDrain();
      return;
    }
    if (pa_stream_write(stream_, buffer, got * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      Finish(false);
      return;
    }
    frames_written_ += static_cast<std::int64_t>(got);
    bytes -= got * frame_bytes;
  }
}

// The flag goes up first, so that later writable callbacks add nothing behind the drain. The
// outcome arrives in OnDrained once the buffered sound has played.
void PulseOutput::StartDrain() {
  draining_ = true;
  pa_operation* drain = pa_stream_drain(stream_, OnDrained, this);
  if (drain == nullptr) {
    Finish(false);
    return;
  }
  pa_operation_unref(drain);
}

// Several paths can end a playback, and the first one wins: a connection lost after the drain
// succeeded changes nothing. The handler runs with the main loop's lock held, mostly on the loop's
// thread, so it must not call back into Start or FramesPlayed there.
void PulseOutput::Finish(bool drained) {
  if (finished_called_) {
    return;
  }
  finished_called_ = true;
  if (finished_) {
    finished_(drained);
  }
}

void PulseOutput::OnContextState(pa_context* context, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && output->started_) {
    output->Finish(false);
  }
  pa_threaded_mainloop_signal(output->mainloop_, 0);
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && output->started_) {
    output->Finish(false);
  }
  pa_threaded_mainloop_signal(output->mainloop_, 0);
}

// A request that comes before Start can be ignored, because Start asks the stream for its writable
// size itself.
void PulseOutput::OnWritable(pa_stream*, std::size_t bytes, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  if (output->started_) {
    output->Fill(bytes);
  }
}

void PulseOutput::OnDrained(pa_stream*, int success, void* self) {
  static_cast<PulseOutput*>(self)->Finish(success != 0);
}

// Only raises the flag and wakes Connect, which gives up in its own thread.
void PulseOutput::OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* output = static_cast<PulseOutput*>(self);
  output->timed_out_ = true;
  pa_threaded_mainloop_signal(output->mainloop_, 0);
}

}  // namespace

OutputOpenResult OpenPulseOutput(const OutputRequest& request, std::chrono::milliseconds timeout) {
  return PulseOutput::Open(request, timeout);
}

}  // namespace platform
