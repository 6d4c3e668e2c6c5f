#pragma once

#include <chrono>
#include <cstdint>

namespace media {

// How long a playback of `length_ms` may go without its notice before the
// program gives up on it: the length and a generous margin, as on Linux.
std::chrono::milliseconds MciWatchdogTimeout(std::int64_t length_ms);

// The length of a device's media in milliseconds, from its length in the
// device's time format (MCI_FORMAT_*). `units_per_second` is what the format
// needs to turn into time: frames per second for frames, bytes or samples per
// second for bytes or samples; unused otherwise. A format whose units the
// program cannot turn into time (PPQN, SMPTE and the like) is taken to count
// milliseconds.
std::int64_t MciLengthMs(std::uint32_t time_format, std::int64_t length, double units_per_second);

}  // namespace media
