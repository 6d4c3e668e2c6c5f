#include "heap_reserve.h"

#include <malloc.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_warm_up.h"
#include "sound_fixtures.h"
#include "test_support.h"

namespace media {
namespace {

// Heap sizes are compared in pages of this size.
constexpr std::size_t kPage = 4096;

long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Allocates and fills `total` bytes in blocks of the sizes a decoder asks
// for (a few hundred bytes to 16 KB), then frees them; returns the page
// faults that took.
long FaultsToAllocate(std::size_t total) {
  constexpr std::size_t kSizes[] = {256, 1024, 16384, 4096, 640, 8192, 12000};
  std::vector<unsigned char*> blocks;
  blocks.reserve(total / 256 + 1);
  const long before = PageFaults();
  std::size_t taken = 0;
  for (std::size_t i = 0; taken < total; ++i) {
    const std::size_t size = kSizes[i % std::size(kSizes)];
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    if (block == nullptr) {
      break;
    }
    std::memset(block, static_cast<int>(i), size);
    blocks.push_back(block);
    taken += size;
  }
  const long faults = PageFaults() - before;
  for (unsigned char* block : blocks) {
    std::free(block);
  }
  return faults;
}

// Ends the fresh process with `result`, first removing `scratch`: the
// process ends without running destructors, and a directory the test made
// on its way there would be left behind.
[[noreturn]] void EndFreshProcess(long result, const test::TempDir* scratch) {
  if (scratch != nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch->path(), ignored);
  }
  std::_Exit(static_cast<int>(std::clamp(result, 0L, 255L)));
}

// Runs `work` in a fresh process (the test binary started again, its heap
// untouched by other tests) and returns what it ended with, 0-255. Nothing
// when it did not end normally, and nothing in the fresh process started for
// another such call of the same test: there the test runs again from its
// start, and each call but its own is passed over. So a test looks at what
// it gets only when it gets something, and goes on either way. A test that
// made a temporary directory before the call names it as `scratch`, so that
// the fresh process removes its own.
template <typename Work>
std::optional<int> InFreshProcess(Work work, const test::TempDir* scratch = nullptr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::optional<int> status;
  EXPECT_EXIT(EndFreshProcess(work(), scratch),
              [&status](int exit_status) {
                if (WIFEXITED(exit_status)) {
                  status = WEXITSTATUS(exit_status);
                }
                return WIFEXITED(exit_status);
              },
              "");
  return status;
}

constexpr std::size_t kSoonAllocated = std::size_t{192} * 1024;
constexpr std::size_t kReserved = std::size_t{256} * 1024;

// Each test looks at the C library's allocator, which a sanitizer's replaces.
class HeapReserveDeathTest : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocator here is not the C library's";
#endif
  }
};

TEST_F(HeapReserveDeathTest, AllocationsAfterTheReserveFindTheirPagesAlreadyThere) {
  const std::optional<int> without =
      InFreshProcess([] { return FaultsToAllocate(kSoonAllocated); });
  if (without && *without < static_cast<int>(kSoonAllocated / kPage / 2)) {
    GTEST_SKIP() << "new heap memory took only " << *without << " page faults here";
  }
  const std::optional<int> after_reserve = InFreshProcess([] {
    return ReserveHeap(kReserved) == kReserved ? FaultsToAllocate(kSoonAllocated) : 255L;
  });
  if (without && after_reserve) {
    EXPECT_LE(*after_reserve, *without / 8) << "without the reserve: " << *without << " faults";
  }
}

// The warm-up for an Ogg Vorbis name leaves that much free at the top of
// the heap, where the allocator serves the opening's allocations from.
TEST_F(HeapReserveDeathTest, AnOggNameLeavesTheVorbisOpeningsMemoryReady) {
  struct Case {
    const char* name;
    bool readied;
  };
  for (const Case& c : {Case{"/nonexistent/bell.ogg", true}, Case{"bell.OGA", true},
                        Case{"/nonexistent/bell.wav", false}, Case{"bell.flac", false}}) {
    SCOPED_TRACE(c.name);
    // What stays free at the top of the heap, in pages.
    const std::optional<int> free_at_top = InFreshProcess([&c] {
      WarmUpDecoderFor(c.name);
      return static_cast<long>(mallinfo2().keepcost / kPage);
    });
    if (free_at_top && c.readied) {
      EXPECT_GE(*free_at_top, static_cast<int>(kVorbisOpeningHeap / kPage));
    } else if (free_at_top) {
      EXPECT_LT(*free_at_top, static_cast<int>(kVorbisOpeningHeap / kPage));
    }
  }
}

// What the reserve is sized for: opening Vorbis files of several rates,
// channels and qualities and decoding their first 100 ms.
TEST_F(HeapReserveDeathTest, TheVorbisReserveCoversOpeningAFile) {
  struct Case {
    int rate;
    int channels;
    double quality;
  };
  const test::TempDir dir;
  for (const Case& c : {Case{48000, 2, 0.5}, Case{44100, 2, 1.0}, Case{44100, 2, 0.0},
                        Case{22050, 1, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, quality "
                                    << c.quality);
    const std::string path = dir.path() + "/sound.ogg";
    test::WriteCountingWav(path, c.rate, c.channels, c.rate, SF_FORMAT_VORBIS, SF_FORMAT_OGG,
                           c.quality);

    // The heap in use for it, in pages.
    const auto heap_for_opening = [&path] {
      std::vector<float> block(48000 / 10 * 2);  // 100 ms at the highest rate of the cases
      const std::size_t before = mallinfo2().uordblks;
      SF_INFO opened{};
      SNDFILE* in = sf_open(path.c_str(), SFM_READ, &opened);
      if (in == nullptr) {
        return 255L;
      }
      sf_readf_float(in, block.data(), opened.samplerate / 10);
      return static_cast<long>((mallinfo2().uordblks - before) / kPage);
    };
    const std::optional<int> used = InFreshProcess(heap_for_opening, &dir);
    if (used) {
      EXPECT_GT(*used, 0);
      EXPECT_LE(*used, static_cast<int>(kVorbisOpeningHeap / kPage));
    }
  }
}

}  // namespace
}  // namespace media
