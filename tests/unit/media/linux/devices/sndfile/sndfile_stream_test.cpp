#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sndfile_stream.h"
#include "sound_fixtures.h"
#include "test_support.h"

using namespace media;

TEST(SndfileStream, RefusesWhatItCannotPlayWithTheReason) {
  test::TempDir dir;
  std::ofstream(dir.Path("notes.txt")) << "These are not the sounds you are looking for.\n";
  test::WriteCountingWav(dir.Path("whole.wav"), 100);
  std::filesystem::copy_file(dir.Path("whole.wav"), dir.Path("truncated.wav"));
  // Twenty bytes end a WAV inside its header, after the RIFF header (12) and the format chunk's
  // own header (8), so neither the format fields nor samples are left.
  std::filesystem::resize_file(dir.Path("truncated.wav"), 20);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
  // kind of file has to be found out without such an open.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0755), 0);
  std::ofstream(dir.Path("empty"));

  const struct {
    std::string name;
    MediaError error;
    // Only the start is compared: for undecodable files the words after the colon are left open,
    // while the other cases spell out the reason.
    std::string text_starts;
  } cases[] = {
      {"notes.txt", kMediaCannotDecode, "Cannot play \"" + dir.Path("notes.txt") + "\": "},
      {"truncated.wav", kMediaCannotDecode, "Cannot play \"" + dir.Path("truncated.wav") + "\": "},
      {"empty", kMediaCannotDecode, "Cannot play \"" + dir.Path("empty") + "\": "},
      {"fifo", kMediaNotRegularFile,
       "Cannot play \"" + dir.Path("fifo") + "\": it is not a regular file"},
      {"folder", kMediaNotRegularFile,
       "Cannot play \"" + dir.Path("folder") + "\": it is not a regular file"},
      {"missing.wav", kMediaCannotOpenFile,
       "Cannot open \"" + dir.Path("missing.wav") + "\": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    StreamOpening opened = SndfileStream::Open(dir.Path(c.name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_FALSE(opened);
    const std::string& text = opened.Error().reason;
    EXPECT_EQ(opened.Error().code, c.error);
    EXPECT_EQ(text.substr(0, c.text_starts.size()), c.text_starts);
    EXPECT_GT(text.size(), c.text_starts.size() - 1) << text;
  }
}

TEST(SndfileStream, StreamsSixteenBitSamplesExactlyAndInOrder) {
  test::TempDir dir;
  const auto samples = test::WriteCountingWav(dir.Path("count.wav"), 5000);
  StreamOpening opened = SndfileStream::Open(dir.Path("count.wav"));
  ASSERT_TRUE(opened) << opened.Error().reason;
  // A cast to a reference throws when the stream is of another type, which fails the test.
  auto& file = dynamic_cast<SndfileStream&>(**opened);
  EXPECT_EQ(file.Format().type, SampleType::Int16);
  EXPECT_EQ(file.Format().channels, 2);
  EXPECT_EQ(file.Format().rate, 48000);
  EXPECT_EQ(file.Frames(), 5000);

  std::vector<std::int16_t> read;
  // 333 does not divide 5000, so the end falls inside a chunk: 15 full reads give 4995 frames and
  // the last gives 5.
  std::vector<std::int16_t> chunk(333 * 2);
  while (std::size_t got = file.ReadFrames(chunk.data(), 333)) {
    // Only the values just read are taken, two for each frame; after a short read the rest of the
    // chunk still holds older samples.
    read.insert(read.end(), chunk.begin(), chunk.begin() + static_cast<long>(got * 2));
  }
  EXPECT_EQ(read, samples);
  EXPECT_TRUE(file.RanDry());
  EXPECT_EQ(file.ReadFrames(chunk.data(), 333), 0u);

  ASSERT_TRUE(file.Rewind());
  EXPECT_FALSE(file.RanDry());
  ASSERT_EQ(file.ReadFrames(chunk.data(), 1), 1u);
  EXPECT_EQ(chunk[0], samples[0]);
}

TEST(SndfileStream, WiderSamplesAreReadAsFloat) {
  test::TempDir dir;
  test::WriteCountingWav(dir.Path("wide.wav"), 10, 1, 44100, SF_FORMAT_PCM_24);
  StreamOpening opened = SndfileStream::Open(dir.Path("wide.wav"));
  ASSERT_TRUE(opened) << opened.Error().reason;
  EXPECT_EQ((*opened)->Format().type, SampleType::Float32);
  EXPECT_EQ((*opened)->Format().BytesPerFrame(), 4u);
}

// A header that claims more than the file holds (a FLAC stream cut short):
// the length follows what was really decoded once the decoder has run dry.
TEST(SndfileStream, TheLengthFollowsWhatWasReallyDecoded) {
  test::TempDir dir;
  const std::string path = dir.Path("cut.flac");
  test::WriteCountingWav(path, 48000, 2, 48000, SF_FORMAT_PCM_16, SF_FORMAT_FLAC);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  StreamOpening opened = SndfileStream::Open(path);
  ASSERT_TRUE(opened) << opened.Error().reason;
  EXPECT_EQ((*opened)->Frames(), 48000) << "the header's word before decoding";
  std::vector<std::int16_t> chunk(4096 * 2);
  std::int64_t total = 0;
  while (std::size_t got = (*opened)->ReadFrames(chunk.data(), 4096)) {
    total += static_cast<std::int64_t>(got);
  }
  // Shows that the cut really cost frames; otherwise the next check would pass with the header's
  // length unchanged.
  EXPECT_LT(total, 48000);
  EXPECT_EQ((*opened)->Frames(), total);
}

namespace {

// Writes six channels of silence in `major` with libsndfile, the channel map
// `map` given to it (where the format keeps one).
void WriteSixChannels(const std::string& path, int major, const std::vector<int>& map) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 6;
  info.format = major | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!map.empty()) {
    std::vector<int> places = map;
    ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, places.data(),
                         static_cast<int>(places.size() * sizeof(int))),
              SF_TRUE);
  }
  const std::vector<short> silence(4800 * 6);
  sf_writef_short(file, silence.data(), 4800);
  sf_close(file);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// A file's channel map gives each channel's place, where libsndfile's map
// of it is whole: an AIFF's layout chunk ahead of its COMM chunk (as FFmpeg
// writes it) or a CAF's layout that names fewer channels than the file has
// leave libsndfile a map with fewer places than channels, which it would
// hand out with whatever lies past its end; such a file plays in the WAVE
// order. (Under valgrind or AddressSanitizer the read past the end shows
// too.)
TEST(SndfileStream, ChannelPlacesComeFromTheFilesWholeMap) {
  using S = Speaker;
  test::TempDir dir;
  // MPEG 5.1 C, a layout whose order is not the WAVE order.
  const std::vector<int> mpeg_c = {SF_CHANNEL_MAP_LEFT,       SF_CHANNEL_MAP_CENTER,
                                   SF_CHANNEL_MAP_RIGHT,      SF_CHANNEL_MAP_REAR_LEFT,
                                   SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE};
  const std::vector<Speaker> mpeg_c_places = {S::FrontLeft, S::FrontCenter, S::FrontRight,
                                              S::BackLeft,  S::BackRight,   S::LowFrequency};
  WriteSixChannels(dir.Path("layout.aiff"), SF_FORMAT_AIFF, mpeg_c);
  WriteSixChannels(dir.Path("layout.caf"), SF_FORMAT_CAF, mpeg_c);
  WriteSixChannels(dir.Path("surround.wav"), SF_FORMAT_WAVEX,
                   {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                    SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT});
  WriteSixChannels(dir.Path("plain.aiff"), SF_FORMAT_AIFF, {});

  // The AIFF's CHAN chunk (its id, size and 12 bytes) moved ahead of COMM.
  std::string aiff = Bytes(dir.Path("layout.aiff"));
  const std::size_t chan = aiff.find("CHAN");
  ASSERT_NE(chan, std::string::npos);
  const std::string chan_chunk = aiff.substr(chan, 20);
  aiff.erase(chan, 20);
  aiff.insert(12, chan_chunk);
  ASSERT_LT(aiff.find("CHAN"), aiff.find("COMM"));
  WriteBytes(dir.Path("layout-first.aiff"), aiff);
  // The CAF's layout tag made a stereo one's: (101 << 16) | 2.
  std::string caf = Bytes(dir.Path("layout.caf"));
  const std::size_t tag = caf.find("chan");
  ASSERT_NE(tag, std::string::npos);
  caf.replace(tag + 12, 4, std::string("\x00\x65\x00\x02", 4));
  WriteBytes(dir.Path("stereo-layout.caf"), caf);

  const struct {
    std::string name;
    std::vector<Speaker> places;
  } cases[] = {
      {"layout.aiff", mpeg_c_places},
      {"layout.caf", mpeg_c_places},
      {"surround.wav",
       {S::FrontLeft, S::FrontRight, S::FrontCenter, S::LowFrequency, S::SideLeft, S::SideRight}},
      {"plain.aiff", {}},
      {"layout-first.aiff", {}},
      {"stereo-layout.caf", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamOpening opened = SndfileStream::Open(dir.Path(c.name));
    ASSERT_TRUE(opened) << opened.Error().reason;
    EXPECT_EQ((*opened)->Format().channels, 6);
    EXPECT_EQ((*opened)->Format().positions, c.places);
  }
}

TEST(FramesToMs, RoundsDownAndStaysWithin32Bits) {
  EXPECT_EQ(FramesToMs(48000, 48000), 1000);
  EXPECT_EQ(FramesToMs(47999, 48000), 999);
  // Three seconds and 441 frames: 3000 ms + 441 * 1000 / 44100 = 3010 ms.
  EXPECT_EQ(FramesToMs(44100 * 3 + 441, 44100), 3010);
  EXPECT_EQ(FramesToMs(0, 48000), 0);
  EXPECT_EQ(FramesToMs(100, 0), 0);
  // Here frames * 1000 would not fit in 64 bits, and the result stops at the largest 32-bit value;
  // the next case ends 647 below it and must stay exact.
  EXPECT_EQ(FramesToMs(std::int64_t{1} << 62, 8000), 2147483647);
  EXPECT_EQ(FramesToMs(std::int64_t{48000} * 2147483, 48000), 2147483000);
}
