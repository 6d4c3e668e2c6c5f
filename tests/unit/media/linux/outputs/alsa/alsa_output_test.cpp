/*
 * Checks ChannelOrderFor against a table of file layouts and ALSA channel maps. Each row gives the
 * speakers of a file's channels in file order and the device's positions in device order, and the
 * loop compares the computed order with the expected one. No sound device is opened, since the
 * maps are plain vectors of SND_CHMAP values.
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
  int channels;
  std::vector<Speaker> file;  // empty: the WAVE order
  std::vector<unsigned> device;
  // Indexed by device channel, each value being a file channel: in the Vorbis case entry 3, the
  // device's LFE, is 5 because the file holds its LFE last. Empty stands both for orders that
  // already agree and for layouts that cannot be matched.
  std::vector<int> order;
};

TEST(AlsaChannelOrder, EachDeviceChannelTakesTheFileChannelOfItsPlace) {
  // The order of HDA's 5.1: the centre and the LFE after the back pair.
  const std::vector<unsigned> hda = {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL,
                                     SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE};
  // Side and back pairs may stand in for each other only while the substitute place is free: a
  // file with both pairs on a device with backs alone expects an empty order.
  const std::vector<OrderCase> cases = {
      {"a Vorbis 5.1 on a device in the WAVE order",
       6,
       {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight, S::LowFrequency},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR},
       {0, 2, 1, 5, 3, 4}},
      {"the orders agree",
       6,
       WaveOrder(6),
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR},
       {}},
      {"a 5.1 in the WAVE order, which gives no places (FLAC)", 6, {}, hda, {0, 1, 4, 5, 2, 3}},
      {"a 5.1 with its surround pair at the sides on a device with it at the back (AC-3)",
       6,
       {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::SideLeft, S::SideRight},
       hda,
       {0, 1, 4, 5, 2, 3}},
      {"a 5.1 with its surround pair at the back on a device with it at the sides",
       6,
       {S::FrontLeft, S::FrontCenter, S::FrontRight, S::BackLeft, S::BackRight, S::LowFrequency},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_SL, SND_CHMAP_SR},
       {0, 2, 1, 5, 3, 4}},
      {"a 7.1's sides and backs each at their own place",
       8,
       {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::BackLeft, S::BackRight,
        S::SideLeft, S::SideRight},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_SL, SND_CHMAP_SR, SND_CHMAP_RL, SND_CHMAP_RR,
        SND_CHMAP_FC, SND_CHMAP_LFE},
       {0, 1, 6, 7, 4, 5, 2, 3}},
      {"the device lacks a place of the file's",
       4,
       {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR},
       {}},
      {"a side the device lacks, its back taken by the file's own back",
       6,
       {S::FrontLeft, S::FrontRight, S::BackLeft, S::BackRight, S::SideLeft, S::SideRight},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE},
       {}},
      {"a place the file gives twice",
       3,
       {S::FrontLeft, S::FrontLeft, S::FrontRight},
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC},
       {}},
      {"another number of channels", 3, WaveOrder(3), {SND_CHMAP_FL, SND_CHMAP_FR}, {}},
      {"stereo, which gives no places", 2, {}, {SND_CHMAP_FR, SND_CHMAP_FL}, {}},
  };
  for (const OrderCase& test : cases) {
    // Sample type and rate stay fixed, so rows differ only in channel count and places.
    const StreamFormat format{SampleType::Int16, test.channels, 48000, test.file};
    EXPECT_EQ(ChannelOrderFor(format, test.device), test.order) << test.what;
  }
}

}  // namespace
}  // namespace media
