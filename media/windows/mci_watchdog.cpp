#include <windows.h>
#include <mmsystem.h>

#include <algorithm>

#include "mci_watchdog.h"

namespace media {

std::chrono::milliseconds MciWatchdogTimeout(std::int64_t length_ms) {
  const std::int64_t length = std::max<std::int64_t>(length_ms, 0);
  return std::chrono::milliseconds(length + std::max<std::int64_t>(3000, length / 4));
}

std::int64_t MciLengthMs(std::uint32_t time_format, std::int64_t length, double units_per_second) {
  switch (time_format) {
    case MCI_FORMAT_FRAMES:
    case MCI_FORMAT_BYTES:
    case MCI_FORMAT_SAMPLES:
      if (units_per_second > 0) {
        return static_cast<std::int64_t>(static_cast<double>(length) * 1000.0 / units_per_second);
      }
      // A frame of a video is rarely longer than a tenth of a second.
      return length * 100;
    default:
      return length;
  }
}

}  // namespace media
