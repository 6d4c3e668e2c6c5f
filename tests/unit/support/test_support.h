#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application.h"
#include "media_layer.h"

namespace test {

// An application object whose error box records what it would show.
struct TestApplication {
  platform::TApplication app{"/usr/bin/chimelet"};
  std::vector<std::pair<std::string, std::string>> boxes;  // title, text

  TestApplication() {
    app.ErrorBox = [this](const std::string& title, const std::string& text) {
      boxes.emplace_back(title, text);
    };
  }

  // Runs the loop; ends it after `limit` in any case, so that a test fails
  // instead of hanging. Returns false when the limit ended it.
  // The guard waits on a thread of its own, not on the loop it guards.
  bool RunAtMost(std::chrono::milliseconds limit) {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    bool limit_reached = false;
    std::thread guard([&] {
      std::unique_lock lock(mutex);
      if (!ran.wait_for(lock, limit, [&] { return done; })) {
        limit_reached = true;
        app.Terminate();
      }
    });
    app.Run();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ran.notify_one();
    guard.join();
    return !limit_reached;
  }
};

// A media device whose length and position a test sets, and which records
// what the player asked of it.
struct FakeDevice final : platform::MediaDevice {
  struct Log {
    int seeks = 0;
    int plays = 0;
    bool destroyed = false;
    std::vector<std::string> calls;
    platform::MediaNotifier notifier;
    // Runs at the end of Play, e.g. to deliver the completion notice.
    std::function<void(FakeDevice&)> on_play;
  };
  std::shared_ptr<Log> log;
  std::int32_t length = 0;
  std::int32_t position = 0;

  explicit FakeDevice(std::shared_ptr<Log> shared_log) : log(std::move(shared_log)) {}
  ~FakeDevice() override { log->destroyed = true; }

  platform::MediaResult Play(platform::MediaNotifier notifier) override {
    ++log->plays;
    log->calls.push_back("play");
    log->notifier = std::move(notifier);
    if (log->on_play) {
      log->on_play(*this);
    }
    return platform::kMediaOk;
  }
  platform::MediaResult SeekToStart() override {
    ++log->seeks;
    log->calls.push_back("seek");
    position = 0;
    return platform::kMediaOk;
  }
  std::int32_t LengthMs() const override { return length; }
  std::int32_t PositionMs() const override { return position; }
};

// A media layer that opens FakeDevices, or refuses with a set result.
struct FakeMediaLayer final : platform::MediaLayer {
  std::shared_ptr<FakeDevice::Log> log = std::make_shared<FakeDevice::Log>();
  FakeDevice* device = nullptr;  // the latest one opened
  platform::MediaResult refusal = platform::kMediaOk;
  std::string refusal_text;
  std::int32_t length = 0;
  std::int32_t position = 0;
  std::vector<platform::MediaOpenRequest> opened;
  std::vector<std::string> prepared;  // application names, one per Prepare

  void Prepare(const std::string& application_name) override {
    prepared.push_back(application_name);
  }

  platform::MediaResult Open(const platform::MediaOpenRequest& request,
                             std::unique_ptr<platform::MediaDevice>& out) override {
    opened.push_back(request);
    if (refusal != platform::kMediaOk) {
      return refusal;
    }
    auto fake = std::make_unique<FakeDevice>(log);
    fake->length = length;
    fake->position = position;
    device = fake.get();
    out = std::move(fake);
    return platform::kMediaOk;
  }
  std::string ErrorText(platform::MediaResult result) const override {
    return result == refusal ? refusal_text : std::string();
  }
};

// Puts a layer in the place of the system's for the life of this object.
struct UseMediaLayer {
  explicit UseMediaLayer(platform::MediaLayer& layer) { platform::SetDefaultMediaLayer(&layer); }
  ~UseMediaLayer() { platform::SetDefaultMediaLayer(nullptr); }
  UseMediaLayer(const UseMediaLayer&) = delete;
  UseMediaLayer& operator=(const UseMediaLayer&) = delete;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test
