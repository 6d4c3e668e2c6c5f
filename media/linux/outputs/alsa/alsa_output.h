#pragma once

#include <span>
#include <vector>

#include "output.h"

namespace media {

// Opens ALSA's default playback device for the request's format, with a low
// latency, giving up after `timeout`. Never blocks on a busy device.
OutputOpening OpenAlsaOutput(const OutputRequest& request, std::chrono::milliseconds timeout);

// For each of the device's channels (their places as ALSA's SND_CHMAP_
// values), the file's channel that belongs there (the WAVE order's when the
// format gives no places), when the device has a place for each of the
// file's: its own, or for a side channel the back of that side when the
// device has no side there and the file no back, and the other way round.
// Empty (the file's order as it stands) when it has not, when the orders
// agree, and for mono and stereo.
std::vector<int> ChannelOrderFor(const StreamFormat& format,
                                 std::span<const unsigned> device_positions);

}  // namespace media
