#include "stream_format.h"

#include <algorithm>
#include <limits>

namespace media {

std::int32_t FramesToMs(std::int64_t frames, int rate) {
  if (frames <= 0 || rate <= 0) {
    return 0;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Whole seconds first, so that the product cannot overflow.
  const std::int64_t seconds = frames / rate;
  if (seconds > kMax / 1000) {
    return static_cast<std::int32_t>(kMax);
  }
  const std::int64_t ms = seconds * 1000 + (frames % rate) * 1000 / rate;
  return static_cast<std::int32_t>(std::min(ms, kMax));
}

}  // namespace media
