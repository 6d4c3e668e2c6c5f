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
#include "media_player.h"
#include "window_system.h"
#ifdef _WIN32
#include "windows_window_system.h"
#else
#include "window_table.h"
#endif

namespace test {

// An application object whose error box records what it would show.
struct TestApplication {
  classes::TApplication app{"/usr/bin/chimelet"};
  std::vector<std::pair<std::string, std::string>> boxes;  // title, text

  TestApplication() {
    // Each test's loop starts from an empty queue, whatever an earlier
    // test left in it.
    os::DiscardQueuedMessages();
    app.ErrorBox = [this](const std::string& title, const std::string& text) {
      boxes.emplace_back(title, text);
    };
  }

  // Delivers whatever messages come for `duration`, as the loop would, and
  // returns then, or sooner when a handler posts the quit message.
  static void DeliverFor(std::chrono::milliseconds duration) {
    std::thread quit([duration] {
      std::this_thread::sleep_for(duration);
      os::PostQuit(0);
    });
    os::Message message;
    while (os::GetNextMessage(message)) {
      os::DispatchToWindow(message);
    }
    quit.join();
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
struct FakeDevice final : media::MediaDevice {
  struct Log {
    int seeks = 0;
    int plays = 0;
    bool destroyed = false;
    std::vector<std::string> calls;
    os::WindowHandle notify_window = 0;
    // Posts the completion notice to the window that Play named, as the
    // media layer does (from any thread).
    void Notify(media::MediaNotifyResult result) const {
      os::PostWindowMessage(notify_window, media::kMediaNotifyMessage,
                            static_cast<std::uintptr_t>(result), 0);
    }
    // Runs at the end of Play, e.g. to deliver the completion notice.
    std::function<void(FakeDevice&)> on_play;
  };
  std::shared_ptr<Log> log;
  std::int32_t length = 0;
  std::int32_t position = 0;

  explicit FakeDevice(std::shared_ptr<Log> shared_log) : log(std::move(shared_log)) {}
  ~FakeDevice() override { log->destroyed = true; }

  media::MediaResult Play(os::WindowHandle notify_window) override {
    ++log->plays;
    log->calls.push_back("play");
    log->notify_window = notify_window;
    if (log->on_play) {
      log->on_play(*this);
    }
    return media::kMediaOk;
  }
  media::MediaResult SeekToStart() override {
    ++log->seeks;
    log->calls.push_back("seek");
    position = 0;
    return media::kMediaOk;
  }
  std::int32_t LengthMs() const override { return length; }
  std::int32_t PositionMs() const override { return position; }
};

// A media layer that opens FakeDevices, or refuses with a set result.
struct FakeMediaLayer final : media::MediaLayer {
  std::shared_ptr<FakeDevice::Log> log = std::make_shared<FakeDevice::Log>();
  FakeDevice* device = nullptr;  // the latest one opened
  media::MediaResult refusal = media::kMediaOk;
  std::string refusal_text;
  std::int32_t length = 0;
  std::int32_t position = 0;
  std::vector<media::MediaOpenRequest> opened;
  std::vector<std::string> prepared;  // application names, one per Prepare

  void Prepare(const std::string& application_name) override {
    prepared.push_back(application_name);
  }

  media::MediaResult Open(const media::MediaOpenRequest& request,
                             std::unique_ptr<media::MediaDevice>& out) override {
    opened.push_back(request);
    if (refusal != media::kMediaOk) {
      return refusal;
    }
    auto fake = std::make_unique<FakeDevice>(log);
    fake->length = length;
    fake->position = position;
    device = fake.get();
    out = std::move(fake);
    return media::kMediaOk;
  }
  std::string ErrorText(media::MediaResult result) const override {
    return result == refusal ? refusal_text : std::string();
  }
};

// Puts a layer in the place of the system's for the life of this object.
struct UseMediaLayer {
  explicit UseMediaLayer(media::MediaLayer& layer) {
    classes::TMediaPlayer::SetDefaultMediaLayer(&layer);
  }
  ~UseMediaLayer() { classes::TMediaPlayer::SetDefaultMediaLayer(nullptr); }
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
