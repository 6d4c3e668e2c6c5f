/*
 * Checks how the device table orders its rows for a file and how the first bytes that decide this
 * order are read. DevicesFor gets the bytes directly in the first test, so no files are needed
 * there. The second test runs ReadHead on real directory entries, including kinds that hold no
 * sound.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "device_table.h"
#include "test_support.h"

using namespace media;

namespace {
std::vector<unsigned char> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}
}  // namespace

// Every file is offered to every device once, the ones that take its first
// bytes first, so that a file nothing recognises is still refused with a
// device's reason.
TEST(DeviceTable, OffersEveryDeviceOnceTheRecognisingOnesFirst) {
  const struct {
    const char* name;
    std::vector<unsigned char> head;
    const char* file_name;
    // Whether the device put first takes these bytes; false means that none does, as a device that
    // did would have come first.
    bool recognised;
  } cases[] = {
      {"WAV", Bytes("RIFF\x24\x00\x00\x00WAVEfmt "), "chime.wav", true},
      {"WAV named otherwise", Bytes("RIFF\x24\x00\x00\x00WAVEfmt "), "chime", true},
      {"AIFF", Bytes("FORM\x00\x00\x00\x2e" "AIFFCOMM"), "bell.AIFF", true},
      {"FLAC", Bytes("fLaC\x00\x00\x00\x22"), "a.flac", true},
      {"Ogg", Bytes("OggS\x00\x02"), "a.oga", true},
      {"MP3 with a tag", Bytes("ID3\x04\x00"), "a.mp3", true},
      {"MP3 frame", {0xFF, 0xFB, 0x90, 0x64}, "a.mp3", true},
      {"text", Bytes("just words"), "notes.txt", false},
      {"empty", {}, "empty.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<const DeviceRow*> order = DevicesFor(c.head, c.file_name);
    ASSERT_EQ(order.size(), DeviceTable().size());
    for (const DeviceRow& row : DeviceTable()) {
      // Compares addresses, as the order holds pointers to the table's own rows. One hit for each
      // row, with equal sizes, leaves no room for repeats or strangers.
      EXPECT_EQ(std::count(order.begin(), order.end(), &row), 1) << row.name;
    }
    EXPECT_EQ(order.front()->takes_head(c.head), c.recognised);
    // Holds for the unrecognised heads too, so the reason for refusing them comes from this device
    // first.
    EXPECT_STREQ(order.front()->name, "libsndfile");
  }
}

TEST(DeviceTable, ReadsTheFirstBytesOfRegularFilesOnlyAndNeverWaits) {
  test::TempDir dir;
  std::ofstream(dir.Path("short")) << "RIFF";
  std::ofstream(dir.Path("long")) << std::string(1000, 'x');
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0700), 0);

  // A file shorter than kHeadBytes gives just the bytes it has, without padding.
  EXPECT_EQ(ReadHead(dir.Path("short")), Bytes("RIFF"));
  EXPECT_EQ(ReadHead(dir.Path("long")).size(), kHeadBytes);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadHead(dir.Path("fifo")).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(ReadHead(dir.Path("folder")).empty());
  // A file that can't be opened gives an empty head, the same answer as for a folder.
  EXPECT_TRUE(ReadHead(dir.Path("missing")).empty());
}
