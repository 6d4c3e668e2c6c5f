/*
 * Converts frame counts to milliseconds and gives the speaker for each channel position, in
 * functions that keep no state.
 */
#include "stream_format.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace media {

std::int32_t FramesToMs(std::int64_t frames, int rate) {
  if (frames <= 0 || rate <= 0) {
    return 0;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Whole seconds first, so that the product cannot overflow.
  const std::int64_t seconds = frames / rate;
  // 2147483 s still passes here, and its remainder can add up to 999 ms, so the result below needs
  // its own clamp.
  if (seconds > kMax / 1000) {
    return static_cast<std::int32_t>(kMax);
  }
  // Rounds down: 66150 frames at 44100 are 1 s and 22050 frames, which gives 1000 + 500 ms.
  const std::int64_t ms = seconds * 1000 + (frames % rate) * 1000 / rate;
  return static_cast<std::int32_t>(std::min(ms, kMax));
}

std::vector<Speaker> WaveOrder(int channels) {
  if (channels == 1) {
    return {Speaker::Mono};
  }
  static constexpr Speaker kMaskOrder[] = {
      Speaker::FrontLeft,      Speaker::FrontRight,    Speaker::FrontCenter,
      Speaker::LowFrequency,   Speaker::BackLeft,      Speaker::BackRight,
      Speaker::FrontLeftOfCenter, Speaker::FrontRightOfCenter, Speaker::BackCenter,
      Speaker::SideLeft,       Speaker::SideRight,     Speaker::TopCenter,
      Speaker::TopFrontLeft,   Speaker::TopFrontCenter, Speaker::TopFrontRight,
      Speaker::TopBackLeft,    Speaker::TopBackCenter, Speaker::TopBackRight};
  std::vector<Speaker> order;
  order.reserve(static_cast<std::size_t>(std::max(channels, 0)));
  // Three channels take the first three speakers; 20 take all 18 and then Aux twice. Zero or fewer
  // give an empty list.
  for (int channel = 0; channel < std::max(channels, 0); ++channel) {
    order.push_back(channel < static_cast<int>(std::size(kMaskOrder)) ? kMaskOrder[channel]
                                                                      : Speaker::Aux);
  }
  return order;
}

}  // namespace media
