// The contract every device of the table keeps, checked alike for each: the
// layer picks it for its files, a file opens and plays, exactly one notice
// comes, the position equals the length after a natural end, closing while
// playing stops it without a notice, and a file it can't play is refused
// with its reason.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device_table.h"
#include "linux_media_layer.h"
#include "midi_stream.h"
#include "sound_fixtures.h"
#include "test_support.h"

using namespace media;
using namespace std::chrono_literals;

namespace {

struct FakeOutput final : Output {
  FrameSource* source = nullptr;
  FinishedHandler finished;
  std::atomic<std::int64_t> played{0};

  void Start(FrameSource& frames, FinishedHandler handler) override {
    source = &frames;
    finished = std::move(handler);
  }
  std::int64_t FramesPlayed() const override { return played.load(); }

  // Reads as an output would, in blocks of 1024 frames, up to `frames`; how
  // many came.
  std::int64_t Consume(std::int64_t frames) {
    std::vector<char> buffer(1024 * source->Format().BytesPerFrame());
    std::int64_t total = 0;
    while (total < frames) {
      const std::size_t got = source->ReadFrames(
          buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(1024, frames - total)));
      if (got == 0) {
        break;
      }
      total += static_cast<std::int64_t>(got);
    }
    played += total;
    return total;
  }
};

struct Notices final : os::WindowTarget {
  std::vector<MediaNotifyResult> results;
  const os::WindowHandle window = os::CreateWindowFor(os::WindowKind::kMessageOnly, *this, {}, 0);
  Notices() = default;
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;
  ~Notices() { os::DestroyWindowOf(window); }
  void WindowMessage(const os::Message& message) noexcept override {
    if (message.id == kMediaNotifyMessage) {
      results.push_back(static_cast<MediaNotifyResult>(message.wparam));
      os::PostQuit(0);
    }
  }
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Track(const std::string& events) {
  const auto size = static_cast<unsigned>(events.size() + 4);
  return std::string("MTrk") + static_cast<char>(size >> 24) + static_cast<char>(size >> 16) +
         static_cast<char>(size >> 8) + static_cast<char>(size) + events +
         std::string("\x00\xff\x2f\x00", 4);
}

// Type 0, 480 ticks a quarter at 120 beats a minute: a note of 0.25 s.
std::string ShortSong() {
  return std::string("MThd\0\0\0\6\0\0\0\1\x01\xe0", 14) +
         Track(std::string("\x00\x90\x3c\x64\x81\x70\x80\x3c\x00", 9));
}

struct DeviceCase {
  const char* device;  // its row's name
  // Writes a file the device plays into `dir`, returns its path; empty when
  // what the device needs is not installed here.
  std::function<std::string(test::TempDir&)> playable;
  // Writes a file of the device's kind that it refuses; its path, and a
  // phrase of the reason.
  std::function<std::pair<std::string, std::string>(test::TempDir&)> refused;
};

bool SoundSetInstalled() {
  for (const std::string& candidate : SoundSetCandidates()) {
    if (::access(candidate.c_str(), R_OK) == 0) {
      return true;
    }
  }
  return false;
}

const std::vector<DeviceCase>& Cases() {
  static const std::vector<DeviceCase> cases = {
      {"libsndfile",
       [](test::TempDir& dir) {
         test::WriteCountingWav(dir.Path("sound.wav"), 12345);
         return dir.Path("sound.wav");
       },
       [](test::TempDir& dir) {
         WriteBytes(dir.Path("cut.wav"), "RIFF\x24\0\0\0WAVEfmt ");
         return std::pair{dir.Path("cut.wav"), std::string("Cannot play")};
       }},
      {"FluidSynth",
       [](test::TempDir& dir) {
         if (!SoundSetInstalled()) {
           return std::string();
         }
         WriteBytes(dir.Path("song.mid"), ShortSong());
         return dir.Path("song.mid");
       },
       [](test::TempDir& dir) {
         WriteBytes(dir.Path("empty.mid"), std::string("MThd\0\0\0\6\0\1\0\0\x01\xe0", 14));
         return std::pair{dir.Path("empty.mid"), std::string("has no tracks")};
       }},
      {"FFmpeg",
       [](test::TempDir& dir) {
         const std::string path = dir.Path("sound.m4a");
         const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i sine=d=0.5 -c:a aac '" +
                                  path + "' </dev/null";
         return std::system(make.c_str()) == 0 ? path : std::string();
       },
       [](test::TempDir& dir) {
         WriteBytes(dir.Path("cut.m4a"), std::string("\0\0\0\x20" "ftypM4A \0\0\0\0M4A mp42isom"
                                                      "\0\0\0\x08" "free\0\0\x10\0moov", 44));
         return std::pair{dir.Path("cut.m4a"), std::string("Cannot play")};
       }},
  };
  return cases;
}

struct Opened {
  FakeOutput* output = nullptr;
  std::unique_ptr<MediaDevice> device;
};

// Opens `path` through a layer of its own (kept in `layer`) on a fake output.
Opened OpenOnFakeOutput(std::unique_ptr<LinuxMediaLayer>& layer, const std::string& path,
                        MediaResult& result) {
  Opened opened;
  layer = std::make_unique<LinuxMediaLayer>([&opened](const OutputRequest&) {
    auto fake = std::make_unique<FakeOutput>();
    opened.output = fake.get();
    return OutputOpening(std::unique_ptr<Output>(std::move(fake)));
  });
  result = layer->Open({path, "chimelet"}, opened.device);
  return opened;
}

}  // namespace

TEST(DeviceContract, EveryDeviceKeepsIt) {
  for (const DeviceCase& c : Cases()) {
    SCOPED_TRACE(c.device);
    test::TestApplication app;
    test::TempDir dir;
    const std::string path = c.playable(dir);
    if (path.empty()) {
      ADD_FAILURE() << "what the device needs is not installed (scripts/install-deps --test)";
      continue;
    }
    // Chosen by the file's first bytes.
    const std::vector<const DeviceRow*> order = DevicesFor(ReadHead(path), path);
    ASSERT_FALSE(order.empty());
    EXPECT_STREQ(order.front()->name, c.device);

    // Plays to its end: one notice, the position at the length.
    {
      std::unique_ptr<LinuxMediaLayer> layer;
      MediaResult result = 0;
      Opened opened = OpenOnFakeOutput(layer, path, result);
      ASSERT_EQ(result, kMediaOk) << layer->ErrorText(result);
      const std::int32_t length = opened.device->LengthMs();
      EXPECT_GT(length, 0);
      Notices notices;
      ASSERT_EQ(opened.device->Play(notices.window), kMediaOk);
      EXPECT_GT(opened.output->Consume(1 << 26), 0);
      opened.output->finished(true);
      ASSERT_TRUE(app.RunAtMost(5s));
      test::TestApplication::DeliverFor(100ms);
      EXPECT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Successful});
      EXPECT_EQ(opened.device->PositionMs(), opened.device->LengthMs());
      EXPECT_EQ(opened.device->LengthMs(), length);
    }
    // Closed while playing: no notice at all.
    {
      std::unique_ptr<LinuxMediaLayer> layer;
      MediaResult result = 0;
      Opened opened = OpenOnFakeOutput(layer, path, result);
      ASSERT_EQ(result, kMediaOk);
      Notices notices;
      ASSERT_EQ(opened.device->Play(notices.window), kMediaOk);
      opened.output->Consume(2000);
      EXPECT_GT(opened.device->PositionMs(), 0);
      EXPECT_LT(opened.device->PositionMs(), opened.device->LengthMs());
      opened.device.reset();
      test::TestApplication::DeliverFor(100ms);
      EXPECT_TRUE(notices.results.empty());
    }
    // Refused with the reason.
    {
      const auto [refused, phrase] = c.refused(dir);
      std::unique_ptr<LinuxMediaLayer> layer;
      MediaResult result = 0;
      Opened opened = OpenOnFakeOutput(layer, refused, result);
      EXPECT_EQ(result, kMediaCannotDecode);
      EXPECT_EQ(opened.device, nullptr);
      const std::string text = layer->ErrorText(result);
      EXPECT_NE(text.find(refused), std::string::npos) << text;
      EXPECT_NE(text.find(phrase), std::string::npos) << text;
    }
  }
}
