#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "buffered_file.h"
#include "test_support.h"

using namespace media;

namespace {

constexpr std::int64_t kBuffer = static_cast<std::int64_t>(BufferedFile::kBufferBytes);

// Bytes that differ from their neighbours and from a shifted copy, so that a
// slice read from the wrong offset shows.
std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xff);
  }
  return bytes;
}

struct Descriptor {
  int fd;
  explicit Descriptor(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

}  // namespace

// Each case seeks (or not) and then reads, in order, on one object over a
// file of two and a half buffers: the reader sees the file's own bytes
// wherever the requests fall, within one buffer, across two, larger than
// one, backwards, and at and past the end; and the descriptor's own offset
// is never moved.
TEST(BufferedFile, ReadsTheFilesBytesWhereverTheRequestsFall) {
  test::TempDir dir;
  const std::vector<unsigned char> bytes = Pattern(static_cast<std::size_t>(kBuffer * 5 / 2));
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::ofstream(dir.Path("data"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), size);
  const Descriptor file(dir.Path("data"));
  ASSERT_GE(file.fd, 0);
  BufferedFile reader(file.fd, size);

  struct Step {
    const char* what;
    std::int64_t offset;
    int whence;  // -1: read on from where the last step ended
    std::int64_t count;
    std::int64_t expect_position;  // where the read starts
    std::int64_t expect_count;
  };
  const Step steps[] = {
      {"a few bytes at the start", 0, SEEK_SET, 12, 0, 12},
      {"on from there", 0, -1, 2048, 12, 2048},
      {"across the buffer's end", kBuffer - 40, SEEK_SET, 100, kBuffer - 40, 100},
      {"back, before what the buffer holds", -500, SEEK_CUR, 30, kBuffer + 60 - 500, 30},
      {"more than a buffer, from inside one", 100, SEEK_SET, kBuffer + 5000, 100, kBuffer + 5000},
      {"from the end", -10, SEEK_END, 20, size - 10, 10},
      {"at the end", 0, -1, 5, size, 0},
      {"past the end", 1000, SEEK_END, 5, size + 1000, 0},
      {"back to the start after the end", 0, SEEK_SET, 3000, 0, 3000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.whence >= 0) {
      ASSERT_EQ(reader.Seek(step.offset, step.whence), step.expect_position);
    }
    ASSERT_EQ(reader.Tell(), step.expect_position);
    std::vector<unsigned char> got(static_cast<std::size_t>(step.count));
    ASSERT_EQ(static_cast<std::int64_t>(reader.Read(got.data(), got.size())), step.expect_count);
    got.resize(static_cast<std::size_t>(step.expect_count));
    const auto from = bytes.begin() + std::min(step.expect_position, size);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), from)) << "not the file's bytes";
    EXPECT_EQ(reader.Tell(), step.expect_position + step.expect_count);
  }
  EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), 0) << "the descriptor's offset was moved";
}

// A seek that would end before the start, or with no such `whence`, is
// refused and leaves the position as it was; reading a descriptor that
// cannot be read gives nothing, as at the end of a file.
TEST(BufferedFile, RefusesBadSeeksAndEndsWhereReadingFails) {
  test::TempDir dir;
  std::ofstream(dir.Path("data")) << "0123456789";
  const Descriptor file(dir.Path("data"));
  BufferedFile reader(file.fd, 10);
  ASSERT_EQ(reader.Seek(4, SEEK_SET), 4);
  EXPECT_EQ(reader.Seek(-5, SEEK_CUR), -1);
  EXPECT_EQ(reader.Seek(-11, SEEK_END), -1);
  EXPECT_EQ(reader.Seek(0, 12345), -1);
  EXPECT_EQ(reader.Tell(), 4);
  char got[4] = {};
  ASSERT_EQ(reader.Read(got, sizeof got), sizeof got);
  EXPECT_EQ(std::string(got, sizeof got), "4567");

  const Descriptor folder(dir.path());  // read(2) on a directory fails
  ASSERT_GE(folder.fd, 0);
  BufferedFile unreadable(folder.fd, 4096);
  EXPECT_EQ(unreadable.Read(got, sizeof got), 0U);
  EXPECT_EQ(unreadable.Tell(), 0);
}
