/*
 * Checks how ChannelOrderFor matches a file's speaker places with a device's channel map, using a
 * table of layouts and the order expected for each. The result is a list of file channels, or an
 * empty list where the orders agree or the places cannot be matched one to one.
 */
#include "alsa_output.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <vector>

namespace media {
namespace {

using S = Speaker;

struct OrderCase {
  const char* what;
  std::vector<Speaker> file;
  std::vector<unsigned> device;
  // The index is the device's channel and the value the file's: in the first case device channel 3
  // is LFE, which the file holds at 5.
  std::vector<int> order;
};

TEST(AlsaChannelOrder, EachDeviceChannelTakesTheFileChannelOfItsPlace) {
  const std::vector<OrderCase> cases = {
      {"a Vorbis 5.1 on a device in the WAVE order",
       {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight, S::LowFrequency},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR},
       {0, 2, 1, 5, 3, 4}},
      {"the orders agree", WaveOrder(6),
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR},
       {}},
      {"the device lacks a place of the file's",
       {S::FrontLeft, S::FrontRight, S::SideLeft, S::SideRight},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR},
       {}},
      {"a place the file gives twice",
       {S::FrontLeft, S::FrontLeft, S::FrontRight},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC},
       {}},
      {"another number of channels", WaveOrder(3), {SND_CHMAP_FL, SND_CHMAP_FR}, {}},
      {"stereo, which gives no places", {},
       {SND_CHMAP_FR, SND_CHMAP_FL}, {}},
  };
  for (const OrderCase& test : cases) {
    StreamFormat format{SampleType::Int16, static_cast<int>(test.device.size()), 48000,
                        test.file};
    // The channel count follows the file, not the device, so that the case with three channels
    // against two really differs; without places there is nothing to count, and stereo is meant.
    if (test.file.empty()) {
      format.channels = 2;
    } else {
      format.channels = static_cast<int>(test.file.size());
    }
    EXPECT_EQ(ChannelOrderFor(format, test.device), test.order) << test.what;
  }
}

}  // namespace
}  // namespace media
