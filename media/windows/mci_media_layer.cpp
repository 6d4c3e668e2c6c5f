#include "mci_media_layer.h"

#include <windows.h>
#include <mmsystem.h>
#include <digitalv.h>

#include <chrono>

#include "mci_watchdog.h"
#include "window_system.h"

namespace media {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uintptr_t kWatchdogTimer = 1;
constexpr std::uint32_t kWatchdogCheckMs = 500;

MCIERROR Send(MCIDEVICEID device, UINT command, DWORD_PTR flags, void* parameters) {
  return mciSendCommandA(device, command, flags, reinterpret_cast<DWORD_PTR>(parameters));
}

// The value of a status item, or nothing when the device has none.
bool Status(MCIDEVICEID device, DWORD item, DWORD_PTR& value) {
  MCI_STATUS_PARMS status{};
  status.dwItem = item;
  if (Send(device, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, &status) != 0) {
    return false;
  }
  value = status.dwReturn;
  return true;
}

bool Capability(MCIDEVICEID device, DWORD item) {
  MCI_GETDEVCAPS_PARMS caps{};
  caps.dwItem = item;
  return Send(device, MCI_GETDEVCAPS, MCI_GETDEVCAPS_ITEM | MCI_WAIT, &caps) == 0 &&
         caps.dwReturn != 0;
}

// One open MCI device. Its own message-only window is the display window of
// a device with a picture track (so that the picture never reaches the
// screen) and carries the watchdog's timer.
class MciDevice final : public MediaDevice, private os::WindowTarget {
 public:
  explicit MciDevice(MCIDEVICEID id) : id_(id) {
    window_ = os::CreateWindowFor(os::WindowKind::kMessageOnly, *this, {}, 0);
    Housekeeping();
  }

  ~MciDevice() override {
    if (window_ != 0) {
      os::KillWindowTimer(window_, kWatchdogTimer);
    }
    MCI_GENERIC_PARMS close{};
    Send(id_, MCI_CLOSE, MCI_WAIT, &close);
    os::DestroyWindowOf(window_);
  }

  MediaResult Play(os::WindowHandle notify_window) override {
    MCI_PLAY_PARMS play{};
    play.dwCallback = notify_window;
    const MCIERROR result = Send(id_, MCI_PLAY, MCI_NOTIFY, &play);
    notify_window_ = notify_window;
    if (result != 0) {
      // A play refused leaves no notice to come, and the program would
      // wait for it unseen for ever: the failure is its notice.
      os::PostWindowMessage(notify_window, kMediaNotifyMessage,
                            static_cast<std::uintptr_t>(MediaNotifyResult::Failure), 0);
      return result;
    }
    ArmWatchdog();
    return kMediaOk;
  }

  MediaResult SeekToStart() override {
    MCI_SEEK_PARMS seek{};
    return Send(id_, MCI_SEEK, MCI_SEEK_TO_START | MCI_WAIT, &seek);
  }

  std::int32_t LengthMs() const override { return StatusValue(MCI_STATUS_LENGTH); }
  std::int32_t PositionMs() const override { return StatusValue(MCI_STATUS_POSITION); }

 private:
  std::int32_t StatusValue(DWORD item) const {
    DWORD_PTR value = 0;
    Status(id_, item, value);
    return static_cast<std::int32_t>(value);
  }

  // What a media player asks of a device once it is open: its length, its
  // capabilities and where its picture goes. A device with a picture track
  // would open a window of its own on the screen and show it when playing:
  // the picture goes to the device's message-only window instead, which is
  // never on the screen, shown or not.
  void Housekeeping() {
    DWORD_PTR length = 0;
    Status(id_, MCI_STATUS_LENGTH, length);
    Capability(id_, MCI_GETDEVCAPS_CAN_PLAY);
    if (Capability(id_, MCI_GETDEVCAPS_HAS_VIDEO) && window_ != 0) {
      MCI_DGV_RECT_PARMS where{};
      Send(id_, MCI_WHERE, MCI_DGV_WHERE_SOURCE | MCI_WAIT, &where);
      MCI_DGV_WINDOW_PARMSA display{};
      display.hWnd = reinterpret_cast<HWND>(window_);
      Send(id_, MCI_WINDOW, MCI_DGV_WINDOW_HWND | MCI_WAIT, &display);
      display.nCmdShow = SW_HIDE;
      Send(id_, MCI_WINDOW, MCI_DGV_WINDOW_STATE | MCI_WAIT, &display);
    }
  }

  // The length in milliseconds, whatever the device's time format.
  std::int64_t LengthInMs() const {
    DWORD_PTR format = MCI_FORMAT_MILLISECONDS;
    Status(id_, MCI_STATUS_TIME_FORMAT, format);
    DWORD_PTR per_second = 0;
    if (format == MCI_FORMAT_FRAMES) {
      // Frames per 1000 seconds.
      if (Status(id_, MCI_DGV_STATUS_FRAME_RATE, per_second)) {
        return MciLengthMs(static_cast<std::uint32_t>(format), StatusValue(MCI_STATUS_LENGTH),
                           static_cast<double>(per_second) / 1000.0);
      }
    } else if (format == MCI_FORMAT_BYTES) {
      Status(id_, MCI_WAVE_STATUS_AVGBYTESPERSEC, per_second);
    } else if (format == MCI_FORMAT_SAMPLES) {
      Status(id_, MCI_WAVE_STATUS_SAMPLESPERSEC, per_second);
    }
    return MciLengthMs(static_cast<std::uint32_t>(format), StatusValue(MCI_STATUS_LENGTH),
                       static_cast<double>(per_second));
  }

  // A device that never sends its notice (a sequencer with no synthesizer
  // stays playing at position 0) must not keep the program alive unseen.
  void ArmWatchdog() {
    if (window_ == 0) {
      return;
    }
    const auto timeout = MciWatchdogTimeout(LengthInMs());
    started_ = Clock::now();
    deadline_ = started_ + timeout;
    last_position_ = PositionMs();
    os::SetWindowTimer(window_, kWatchdogTimer, kWatchdogCheckMs);
  }

  void WindowMessage(const os::Message& message) noexcept override {
    if (message.id != os::kTimerMessage || message.wparam != kWatchdogTimer) {
      return;
    }
    DWORD_PTR mode = 0;
    if (!Status(id_, MCI_STATUS_MODE, mode) || mode != MCI_MODE_PLAY) {
      // Played out or stopped: the device's own notice is on its way.
      os::KillWindowTimer(window_, kWatchdogTimer);
      return;
    }
    const auto now = Clock::now();
    const std::int32_t position = PositionMs();
    if (now < deadline_) {
      last_position_ = position;
      return;
    }
    // A playback still moving on at its deadline gets until twice it.
    if (position != last_position_ && now < started_ + 2 * (deadline_ - started_)) {
      last_position_ = position;
      return;
    }
    os::KillWindowTimer(window_, kWatchdogTimer);
    os::PostWindowMessage(notify_window_, kMediaNotifyMessage,
                          static_cast<std::uintptr_t>(MediaNotifyResult::Failure), 0);
  }

  MCIDEVICEID id_;
  os::WindowHandle window_ = 0;
  os::WindowHandle notify_window_ = 0;
  Clock::time_point started_;
  Clock::time_point deadline_;
  std::int32_t last_position_ = 0;
};

}  // namespace

MediaResult MciMediaLayer::Open(const MediaOpenRequest& request,
                                std::unique_ptr<MediaDevice>& device) {
  MCI_OPEN_PARMSA open{};
  open.dwCallback = request.callback_window;
  open.lpstrElementName = request.file_name.c_str();
  const MCIERROR result = Send(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_ELEMENT, &open);
  if (result != 0) {
    return result;
  }
  device = std::make_unique<MciDevice>(open.wDeviceID);
  return kMediaOk;
}

std::string MciMediaLayer::ErrorText(MediaResult result) const {
  char text[4096] = {};
  if (!mciGetErrorStringA(result, text, sizeof text)) {
    return {};
  }
  return text;
}

std::unique_ptr<MediaLayer> SystemMediaLayer(std::vector<std::string> /*likely_files*/) {
  return std::make_unique<MciMediaLayer>();
}

}  // namespace media
