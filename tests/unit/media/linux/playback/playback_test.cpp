#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playback.h"
#include "sndfile_stream.h"
#include "sound_fixtures.h"
#include "linux_media_layer.h"
#include "test_support.h"

using namespace media;
using namespace std::chrono_literals;

namespace {

// An output that plays nothing: the test reads the source and reports the end.
struct FakeOutput final : Output {
  FrameSource* source = nullptr;
  FinishedHandler finished;
  std::atomic<std::int64_t> played{0};

  void Start(FrameSource& frames, FinishedHandler handler) override {
    source = &frames;
    finished = std::move(handler);
  }
  std::int64_t FramesPlayed() const override { return played.load(); }

  // Reads up to `frames` frames as an output would; returns how many came.
  std::int64_t Consume(std::int64_t frames) {
    std::vector<char> buffer(static_cast<std::size_t>(frames) * source->Format().BytesPerFrame());
    std::int64_t total = 0;
    while (total < frames) {
      const std::size_t got =
          source->ReadFrames(buffer.data(), static_cast<std::size_t>(frames - total));
      if (got == 0) {
        break;
      }
      total += static_cast<std::int64_t>(got);
    }
    played += total;
    return total;
  }
};

// A window that collects the notices a playback posts to it, as the loop
// delivers them; the first one ends the loop.
struct Notices final : os::WindowTarget {
  std::vector<MediaNotifyResult> results;
  std::atomic<bool> any{false};
  const os::WindowHandle window =
      os::CreateWindowFor(os::WindowKind::kMessageOnly, *this, {}, 0);

  Notices() = default;
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;
  ~Notices() { os::DestroyWindowOf(window); }

  void WindowMessage(const os::Message& message) noexcept override {
    if (message.id == kMediaNotifyMessage) {
      results.push_back(static_cast<MediaNotifyResult>(message.wparam));
      any = true;
      os::PostQuit(0);
    }
  }
};

// A playback whose output is a FakeOutput; its notices and its watchdog
// come through the message loop.
struct DeviceOnFakeOutput {
  test::TestApplication app;
  test::TempDir dir;
  FakeOutput* output = nullptr;
  std::unique_ptr<Playback> device;

  explicit DeviceOnFakeOutput(int frames, int rate = 48000,
                              Playback::TimeoutRule timeout = WatchdogTimeout) {
    test::WriteCountingWav(dir.Path("sound.wav"), frames, 2, rate);
    StreamOpening opened = SndfileStream::Open(dir.Path("sound.wav"));
    auto fake = std::make_unique<FakeOutput>();
    output = fake.get();
    device = std::make_unique<Playback>(std::move(*opened), std::move(fake), timeout);
  }
};

// A margin of one second rather than three, for the tests of a deadline that
// moves.
std::chrono::milliseconds OneSecondMargin(std::chrono::milliseconds length) {
  return length + 1s;
}

}  // namespace

TEST(Playback, ADrainedPlaybackLeavesThePositionEqualToTheLength) {
  DeviceOnFakeOutput d(44100 + 17, 44100);
  Notices notices;
  EXPECT_EQ(d.device->LengthMs(), 1000);
  EXPECT_EQ(d.device->PositionMs(), 0);
  ASSERT_EQ(d.device->Play(notices.window), kMediaOk);
  EXPECT_EQ(d.output->Consume(22050), 22050);
  EXPECT_EQ(d.device->PositionMs(), 500);
  d.output->Consume(1 << 20);
  d.output->finished(true);
  ASSERT_TRUE(d.app.RunAtMost(5s));
  ASSERT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Successful});
  EXPECT_EQ(d.device->PositionMs(), d.device->LengthMs());
}

TEST(Playback, AFailedPlaybackStaysShortOfTheLength) {
  DeviceOnFakeOutput d(48000);
  Notices notices;
  d.device->Play(notices.window);
  // Everything decoded and counted as played, but the output never confirmed
  // the end: the position must still not equal the length.
  d.output->Consume(1 << 20);
  d.output->finished(false);
  ASSERT_TRUE(d.app.RunAtMost(5s));
  ASSERT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Failure});
  EXPECT_LT(d.device->PositionMs(), d.device->LengthMs());
}

TEST(Playback, DeliversExactlyOneNotice) {
  DeviceOnFakeOutput d(4800);
  Notices notices;
  d.device->Play(notices.window);
  d.output->Consume(1 << 20);
  std::thread a([&] { d.output->finished(true); });
  std::thread b([&] { d.output->finished(false); });
  a.join();
  b.join();
  ASSERT_TRUE(d.app.RunAtMost(5s));
  // A second notice would come behind the first.
  test::TestApplication::DeliverFor(200ms);
  EXPECT_EQ(notices.results.size(), 1u);
  EXPECT_EQ(d.device->Play(notices.window), kMediaAlreadyPlaying);
}

TEST(Playback, AZeroLengthFileCompletesAtPositionZero) {
  DeviceOnFakeOutput d(0);
  Notices notices;
  EXPECT_EQ(d.device->LengthMs(), 0);
  EXPECT_EQ(d.device->SeekToStart(), kMediaOk);
  d.device->Play(notices.window);
  EXPECT_EQ(d.output->Consume(100), 0);
  d.output->finished(true);
  ASSERT_TRUE(d.app.RunAtMost(5s));
  ASSERT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Successful});
  EXPECT_EQ(d.device->PositionMs(), 0);
  EXPECT_EQ(d.device->LengthMs(), 0);
}

// The output never reports an end (a stalled server): the watchdog reports a
// failure after the length and its margin.
TEST(Playback, TheWatchdogReportsAStalledPlaybackAsAFailure) {
  DeviceOnFakeOutput d(4800);  // 100 ms
  Notices notices;
  const auto start = std::chrono::steady_clock::now();
  d.device->Play(notices.window);
  d.output->Consume(2400);
  ASSERT_TRUE(d.app.RunAtMost(WatchdogTimeout(100ms) + 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, WatchdogTimeout(100ms));
  EXPECT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Failure});
  EXPECT_EQ(d.device->PositionMs(), 50);
  d.output->finished(true);  // too late: no second notice
  test::TestApplication::DeliverFor(200ms);
  EXPECT_EQ(notices.results.size(), 1u);
}

// The output reads on, late, on a thread of its own (a server that plays with
// gaps on a busy machine): the watchdog waits for the rest of the sound and
// its margin from the latest read, and the drained end is a success.
TEST(Playback, TheWatchdogWaitsOnWhileTheOutputReadsOn) {
  DeviceOnFakeOutput d(4800, 48000, OneSecondMargin);  // 100 ms: first deadline 1.1 s
  Notices notices;
  const auto start = std::chrono::steady_clock::now();
  d.device->Play(notices.window);
  d.output->Consume(2400);
  std::thread output([&] {
    std::this_thread::sleep_until(start + 600ms);
    d.output->Consume(1200);  // asks for 50 ms and the margin from now: 1.65 s
    // The first deadline passes, the one the read moved it to has not.
    std::this_thread::sleep_until(start + 1400ms);
    d.output->Consume(1 << 20);
    d.output->finished(true);
  });
  const bool ended = d.app.RunAtMost(5s);
  output.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Successful});
}

// An output that reads on without end, a little at a time (a server that
// takes sound and never plays it out): the watchdog gives up at twice its
// first deadline all the same.
TEST(Playback, TheWatchdogMovesItsDeadlineNoFurtherThanTwiceTheFirst) {
  DeviceOnFakeOutput d(4800, 48000, OneSecondMargin);  // first deadline 1.1 s, at most 2.2 s
  Notices notices;
  const auto start = std::chrono::steady_clock::now();
  d.device->Play(notices.window);
  std::thread output([&] {
    while (!notices.any && std::chrono::steady_clock::now() - start < 5s) {
      d.output->Consume(1);
      std::this_thread::sleep_for(20ms);
    }
  });
  const bool ended = d.app.RunAtMost(10s);
  output.join();
  ASSERT_TRUE(ended);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2200ms);
  EXPECT_EQ(notices.results, std::vector<MediaNotifyResult>{MediaNotifyResult::Failure});
}

TEST(Watchdog, FiresAfterItsTimeoutUnlessDestroyedFirst) {
  test::TestApplication t;
  int fired = 0;
  {
    Watchdog cancelled(50ms, [&] { ++fired; });
  }
  const auto start = Watchdog::Clock::now();
  Watchdog expiring(150ms, [&] {
    fired += 10;
    os::PostQuit(0);
  });
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_GE(Watchdog::Clock::now() - start, 150ms);
  EXPECT_EQ(fired, 10);
}

TEST(Watchdog, AsksWhetherItsDeadlineMovedAndWaitsForTheLaterOne) {
  using Clock = Watchdog::Clock;
  test::TestApplication t;
  int fired = 0;
  int asked = 0;
  const auto start = Clock::now();
  // Moved twice by 150 ms, then kept: fires at the second moved deadline.
  const auto later = [&] { return start + 20ms + 150ms * std::min(++asked, 2); };
  Clock::duration fired_after{};
  Watchdog watchdog(20ms, [&] {
    fired_after = Clock::now() - start;
    ++fired;
    os::PostQuit(0);
  }, later);
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(asked, 3);
  EXPECT_GE(fired_after, 320ms);
}

TEST(WatchdogTimeout, LeavesAGenerousMargin) {
  EXPECT_EQ(WatchdogTimeout(0ms), 3000ms);
  EXPECT_EQ(WatchdogTimeout(1000ms), 4000ms);
  EXPECT_EQ(WatchdogTimeout(60000ms), 75000ms);
}

TEST(LinuxMediaLayer, OpensTheOutputForTheFilesFormatAndNames) {
  test::TempDir dir;
  test::WriteCountingWav(dir.Path("ding dong.wav"), 4410, 1, 44100);
  std::vector<OutputRequest> requests;
  LinuxMediaLayer layer([&](const OutputRequest& request) {
    requests.push_back(request);
    return OutputOpening(std::unique_ptr<Output>(std::make_unique<FakeOutput>()));
  });
  std::unique_ptr<MediaDevice> device;
  ASSERT_EQ(layer.Open({dir.Path("ding dong.wav"), "chimelet"}, device), kMediaOk);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->LengthMs(), 100);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].format.channels, 1);
  EXPECT_EQ(requests[0].format.rate, 44100);
  EXPECT_EQ(requests[0].format.type, SampleType::Int16);
  EXPECT_EQ(requests[0].application_name, "chimelet");
  EXPECT_EQ(requests[0].media_name, "ding dong.wav");
  EXPECT_EQ(requests[0].media_file_name, dir.Path("ding dong.wav"));
}

TEST(LinuxMediaLayer, ExplainsEachRefusalWithItsReason) {
  test::TempDir dir;
  test::WriteCountingWav(dir.Path("fine.wav"), 10);
  std::ofstream(dir.Path("notes.txt")) << "words";
  LinuxMediaLayer layer([](const OutputRequest&) {
    return OutputOpening(os::Failure{"sound server: Connection refused; ALSA: No such device"});
  });
  std::unique_ptr<MediaDevice> device;
  const MediaResult no_output = layer.Open({dir.Path("fine.wav"), "chimelet"}, device);
  EXPECT_EQ(no_output, kMediaNoSoundOutput);
  EXPECT_EQ(layer.ErrorText(no_output),
            "No sound output is available: sound server: Connection refused; ALSA: No such device");
  const MediaResult undecodable = layer.Open({dir.Path("notes.txt"), "chimelet"}, device);
  EXPECT_EQ(undecodable, kMediaCannotDecode);
  EXPECT_NE(layer.ErrorText(undecodable).find("notes.txt"), std::string::npos);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(layer.ErrorText(999), "");
}

namespace {

// Records what Prepare is given; opens nothing.
struct PrepareRecorder final : OutputProvider {
  struct Call {
    std::string application_name;
    std::optional<OutputRequest> likely;
  };
  std::vector<Call>* calls;

  explicit PrepareRecorder(std::vector<Call>* log) : calls(log) {}
  void Prepare(const std::string& application_name,
               const std::optional<OutputRequest>& likely) override {
    calls->push_back({application_name, likely});
  }
  OutputOpening Open(const OutputRequest&) override { return os::Failure{"not here"}; }
};

}  // namespace

// The outputs may set a stream up before the file is opened: they are
// handed the request that the first likely file of a known kind would make
// in the format such files mostly have, from its name alone (none of these
// files exists).
TEST(LinuxMediaLayer, PrepareHandsTheOutputsTheLikelyRequest) {
  const OutputRequest wav{{SampleType::Int16, 2, 48000, {}}, "Chime", "chime.wav",
                          "/nonexistent/chime.wav"};
  const OutputRequest ogg{{SampleType::Float32, 2, 48000, {}}, "Chime", "Bell.OGA", "Bell.OGA"};
  struct Case {
    std::vector<std::string> likely_files;
    std::optional<OutputRequest> expected;
  };
  const Case cases[] = {
      {{"/nonexistent/chime.wav"}, wav},
      {{"Bell.OGA"}, ogg},
      // What the synthesizer renders, and FFmpeg's device mostly gives.
      {{"song.MID"}, OutputRequest{ogg.format, "Chime", "song.MID", "song.MID"}},
      {{"voice.m4a"}, OutputRequest{ogg.format, "Chime", "voice.m4a", "voice.m4a"}},
      {{"notes", "chime.flac", "/nonexistent/chime.wav", "Bell.OGA"}, wav},
      {{"chime.flac"}, std::nullopt},
      {{"/nonexistent/sounds.wav/chime"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.likely_files.empty() ? std::string("no files") : c.likely_files.front());
    std::vector<PrepareRecorder::Call> calls;
    LinuxMediaLayer layer(std::make_unique<PrepareRecorder>(&calls), c.likely_files);

    layer.Prepare("Chime");
    layer.Prepare("Chime");  // only once

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].application_name, "Chime");
    EXPECT_EQ(calls[0].likely, c.expected);
  }
}
