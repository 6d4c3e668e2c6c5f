#include "alsa_output.h"

#include "alsa_library.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media {
namespace {

constexpr unsigned kLatencyUs = 50'000;
// How long the playback thread waits for the device at a time, so that a
// stop request is seen promptly.
constexpr int kWaitMs = 20;
constexpr std::size_t kChunkFrames = 1024;

snd_pcm_format_t AlsaFormat(SampleType type) {
  return type == SampleType::Int16 ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_FLOAT;
}

unsigned AlsaPosition(Speaker speaker) {
  switch (speaker) {
    case Speaker::Mono: return SND_CHMAP_MONO;
    case Speaker::FrontLeft: return SND_CHMAP_FL;
    case Speaker::FrontRight: return SND_CHMAP_FR;
    case Speaker::FrontCenter: return SND_CHMAP_FC;
    case Speaker::LowFrequency: return SND_CHMAP_LFE;
    case Speaker::BackLeft: return SND_CHMAP_RL;
    case Speaker::BackRight: return SND_CHMAP_RR;
    case Speaker::FrontLeftOfCenter: return SND_CHMAP_FLC;
    case Speaker::FrontRightOfCenter: return SND_CHMAP_FRC;
    case Speaker::BackCenter: return SND_CHMAP_RC;
    case Speaker::SideLeft: return SND_CHMAP_SL;
    case Speaker::SideRight: return SND_CHMAP_SR;
    case Speaker::TopCenter: return SND_CHMAP_TC;
    case Speaker::TopFrontLeft: return SND_CHMAP_TFL;
    case Speaker::TopFrontCenter: return SND_CHMAP_TFC;
    case Speaker::TopFrontRight: return SND_CHMAP_TFR;
    case Speaker::TopBackLeft: return SND_CHMAP_TRL;
    case Speaker::TopBackCenter: return SND_CHMAP_TRC;
    case Speaker::TopBackRight: return SND_CHMAP_TRR;
    case Speaker::Aux: break;
  }
  return SND_CHMAP_UNKNOWN;
}

// The place a device may have instead of `position`: 5.1 comes with its
// surround pair at the sides or at the back, and a device has one or the
// other.
unsigned KinPosition(unsigned position) {
  switch (position) {
    case SND_CHMAP_SL:
      return SND_CHMAP_RL;
    case SND_CHMAP_SR:
      return SND_CHMAP_RR;
    case SND_CHMAP_RL:
      return SND_CHMAP_SL;
    case SND_CHMAP_RR:
      return SND_CHMAP_SR;
    default:
      return SND_CHMAP_UNKNOWN;
  }
}

}  // namespace

std::vector<int> ChannelOrderFor(const StreamFormat& format,
                                 std::span<const unsigned> device_positions) {
  if (format.channels <= 2 ||
      device_positions.size() != static_cast<std::size_t>(format.channels)) {
    return {};
  }
  const std::vector<Speaker> positions = format.Positions();
  std::vector<int> order(device_positions.size(), -1);
  // Puts `channel` in the device's channel at `wanted`; false when the
  // device has no such place or it is taken.
  const auto place = [&](int channel, unsigned wanted) {
    const auto at = std::find(device_positions.begin(), device_positions.end(), wanted);
    const auto index = static_cast<std::size_t>(at - device_positions.begin());
    if (wanted == SND_CHMAP_UNKNOWN || at == device_positions.end() || order[index] != -1) {
      return false;
    }
    order[index] = channel;
    return true;
  };
  // Each channel at its own place first, then those whose place the device
  // lacks at the kin place.
  std::vector<int> homeless;
  for (int channel = 0; channel < format.channels; ++channel) {
    const unsigned wanted = AlsaPosition(positions[static_cast<std::size_t>(channel)]);
    if (std::find(device_positions.begin(), device_positions.end(), wanted) ==
        device_positions.end()) {
      homeless.push_back(channel);
    } else if (!place(channel, wanted)) {
      return {};  // a place the file gives twice, or an unknown one
    }
  }
  for (const int channel : homeless) {
    if (!place(channel, KinPosition(AlsaPosition(positions[static_cast<std::size_t>(channel)])))) {
      return {};
    }
  }
  for (std::size_t index = 0; index < order.size(); ++index) {
    if (order[index] != static_cast<int>(index)) {
      return order;
    }
  }
  return {};
}

namespace {

// Puts each frame's samples in the device's order.
template <class Sample>
void Reorder(void* frames, std::size_t count, const std::vector<int>& order) {
  auto* samples = static_cast<Sample*>(frames);
  std::vector<Sample> frame(order.size());
  for (std::size_t at = 0; at < count; ++at, samples += order.size()) {
    for (std::size_t channel = 0; channel < order.size(); ++channel) {
      frame[channel] = samples[order[channel]];
    }
    std::copy(frame.begin(), frame.end(), samples);
  }
}

// One playback on ALSA's default device, written by a thread of its own.
// The device handle belongs to that thread once Start has been called.
class AlsaOutput final : public Output {
 public:
  AlsaOutput(snd_pcm_t* pcm, const StreamFormat& format) : pcm_(pcm), format_(format) {
    snd_pcm_chmap_t* device = alsa::api.snd_pcm_get_chmap(pcm_);
    if (device != nullptr) {
      order_ = ChannelOrderFor(format_, {device->pos, device->channels});
    }
    std::free(device);
  }
  ~AlsaOutput() override;

  void Start(FrameSource& source, FinishedHandler finished) override;
  std::int64_t FramesPlayed() const override { return frames_played_.load(); }

 private:
  void Play(FrameSource& source, const FinishedHandler& finished);
  bool WriteAll(const char* data, snd_pcm_uframes_t frames);
  bool WaitUntilDrained();
  void NotePlayed();

  snd_pcm_t* pcm_;
  StreamFormat format_;
  std::vector<int> order_;  // ChannelOrderFor the device
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::int64_t frames_written_ = 0;
  std::atomic<std::int64_t> frames_played_{0};
};

AlsaOutput::~AlsaOutput() {
  stop_.store(true);
  if (thread_.joinable()) {
    thread_.join();
  }
  alsa::api.snd_pcm_drop(pcm_);
  alsa::api.snd_pcm_close(pcm_);
}

void AlsaOutput::Start(FrameSource& source, FinishedHandler finished) {
  thread_ =
      std::thread([this, &source, finished = std::move(finished)] { Play(source, finished); });
}

void AlsaOutput::Play(FrameSource& source, const FinishedHandler& finished) {
  std::vector<char> buffer(kChunkFrames * format_.BytesPerFrame());
  for (;;) {
    if (stop_.load()) {
      return;
    }
    const std::size_t got = source.ReadFrames(buffer.data(), kChunkFrames);
    if (got == 0) {
      break;
    }
    if (!order_.empty()) {
      format_.type == SampleType::Int16 ? Reorder<std::int16_t>(buffer.data(), got, order_)
                                        : Reorder<float>(buffer.data(), got, order_);
    }
    if (!WriteAll(buffer.data(), got)) {
      if (!stop_.load()) {
        finished(false);
      }
      return;
    }
  }
  const bool drained = WaitUntilDrained();
  if (!stop_.load()) {
    if (drained) {
      frames_played_.store(frames_written_);
    }
    finished(drained);
  }
}

bool AlsaOutput::WriteAll(const char* data, snd_pcm_uframes_t frames) {
  const std::size_t frame_bytes = format_.BytesPerFrame();
  while (frames > 0) {
    if (stop_.load()) {
      return false;
    }
    const snd_pcm_sframes_t written = alsa::api.snd_pcm_writei(pcm_, data, frames);
    if (written == -EAGAIN) {
      alsa::api.snd_pcm_wait(pcm_, kWaitMs);
      continue;
    }
    if (written < 0) {
      if (alsa::api.snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
        return false;
      }
      continue;
    }
    const auto count = static_cast<snd_pcm_uframes_t>(written);
    data += count * frame_bytes;
    frames -= count;
    frames_written_ += written;
    NotePlayed();
  }
  return true;
}

bool AlsaOutput::WaitUntilDrained() {
  // The device is in non-blocking mode: drain starts the drain and says
  // -EAGAIN while it runs; the state leaves DRAINING when the last frame has
  // been played.
  int result = alsa::api.snd_pcm_drain(pcm_);
  if (result == 0) {
    return true;
  }
  if (result != -EAGAIN) {
    return false;
  }
  while (!stop_.load()) {
    const snd_pcm_state_t state = alsa::api.snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_DRAINING) {
      return state == SND_PCM_STATE_SETUP || state == SND_PCM_STATE_PREPARED;
    }
    NotePlayed();
    alsa::api.snd_pcm_wait(pcm_, kWaitMs);
  }
  return false;
}

void AlsaOutput::NotePlayed() {
  snd_pcm_sframes_t delay = 0;
  if (alsa::api.snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
    delay = 0;
  }
  frames_played_.store(std::max<std::int64_t>(frames_written_ - delay, 0));
}

// alsa-lib prints its own diagnostics on the standard error stream; the
// program reports failures itself, in one line.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

// Opens and sets up the default device; returns the device, or null and why
// not in `error`.
os::Expected<snd_pcm_t*> OpenDefaultDevice(const StreamFormat& format) {
  snd_pcm_t* pcm = nullptr;
  int result = alsa::api.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (result < 0) {
    return os::Failure{alsa::api.snd_strerror(result)};
  }
  result = alsa::api.snd_pcm_set_params(pcm, AlsaFormat(format.type), SND_PCM_ACCESS_RW_INTERLEAVED,
                                        static_cast<unsigned>(format.channels),
                                        static_cast<unsigned>(format.rate), 1, kLatencyUs);
  if (result < 0) {
    alsa::api.snd_pcm_close(pcm);
    return os::Failure{alsa::api.snd_strerror(result)};
  }
  return pcm;
}

// One attempt at opening the device, shared between the caller and the
// thread that makes it, so that the caller can give up on it.
struct OpenAttempt {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  os::Expected<snd_pcm_t*> opened = os::Failure{"not opened yet"};
};

}  // namespace

OutputOpening OpenAlsaOutput(const OutputRequest& request, std::chrono::milliseconds timeout) {
  if (const os::Status& loaded = LoadAlsa(); !loaded) {
    return loaded.Error();
  }
  alsa::api.snd_lib_error_set_handler(Quiet);
  // The default device may lead back to a sound server (ALSA's pulse
  // plugin), whose connecting waits without a bound; the open runs on a
  // thread of its own so that a server that never answers can't hold the
  // program. An attempt given up on closes what it opened, if it ever
  // returns; otherwise its thread ends with the process.
  auto attempt = std::make_shared<OpenAttempt>();
  std::thread([attempt, format = request.format] {
    os::Expected<snd_pcm_t*> opened = OpenDefaultDevice(format);
    std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
      if (opened) {
        alsa::api.snd_pcm_close(*opened);
      }
      return;
    }
    attempt->opened = std::move(opened);
    attempt->done = true;
    attempt->finished.notify_one();
  }).detach();

  std::unique_lock lock(attempt->mutex);
  if (!attempt->finished.wait_for(lock, timeout, [&] { return attempt->done; })) {
    attempt->abandoned = true;
    return os::Failure{"no answer within " + std::to_string(timeout.count()) + " ms"};
  }
  if (!attempt->opened) {
    return attempt->opened.Error();
  }
  return std::unique_ptr<Output>(std::make_unique<AlsaOutput>(*attempt->opened, request.format));
}

}  // namespace media
