/*
 * Drives a TMediaPlayer that sits on a form against a fake media layer, so the calls reaching a
 * device can be checked without playing sound. The tests set the fake's fields before opening,
 * then go through FileName, Open and Play and read back what the fake recorded. That record hangs
 * off the layer, not the device, so it can still be read after a device has been closed. The layer
 * is declared before the form, so it outlives the player that holds a device from it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "form.h"
#include "media_player.h"
#include "test_support.h"

using namespace classes;
using namespace media;
using namespace std::chrono_literals;

namespace {
struct PlayerForm : TForm {
  TMediaPlayer player;
  PlayerForm(TComponent* owner, MediaLayer& layer) : TForm(owner), player(this, layer) {}
};
}  // namespace

TEST(MediaPlayer, RewindsBeforePlayOnlyWhenThePositionStandsAtTheEnd) {
  const struct {
    const char* name;
    bool auto_rewind;
    std::int32_t length;
    std::int32_t position;
    // The calls expected in order: at 1500 of 1500 the player seeks and then plays, at 700 of 1500
    // it only plays. With zero length, position 0 is already the end, so it seeks there too.
    std::vector<std::string> calls;
  } cases[] = {
      {"at the end", true, 1500, 1500, {"seek", "play"}},
      {"zero-length media", true, 0, 0, {"seek", "play"}},
      {"at the start", true, 1500, 0, {"play"}},
      {"in the middle", true, 1500, 700, {"play"}},
      {"at the end, no auto rewind", false, 1500, 1500, {"play"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApplication t;
    test::FakeMediaLayer layer;
    layer.length = c.length;
    layer.position = c.position;
    PlayerForm form(&t.app, layer);
    form.player.AutoRewind = c.auto_rewind;
    form.player.FileName = "x.wav";
    form.player.Open();
    form.player.Play();
    // The whole list is compared, so an extra seek fails as surely as a missing one.
    EXPECT_EQ(layer.log->calls, c.calls);
  }
}

TEST(MediaPlayer, RefusalRaisesTheLayersTextOrUnknownErrorCode) {
  const struct {
    const char* layer_text;
    const char* message;
  } cases[] = {
      {"Cannot play \"x.wav\": Format not recognised.",
       "Cannot play \"x.wav\": Format not recognised."},
      {"", "Unknown error code"},
  };
  for (const auto& c : cases) {
    test::TestApplication t;
    test::FakeMediaLayer layer;
    layer.refusal = kMediaCannotDecode;
    layer.refusal_text = c.layer_text;
    PlayerForm form(&t.app, layer);
    form.player.FileName = "x.wav";
    try {
      form.player.Open();
      ADD_FAILURE() << "Open did not raise";
    } catch (const EMCIDeviceError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    EXPECT_FALSE(form.player.DeviceOpen());
    EXPECT_EQ(form.player.Error(), kMediaCannotDecode);
    // Open reaches the layer even when it is refused. This must be an ASSERT, as the next lines
    // index the first entry.
    ASSERT_EQ(layer.opened.size(), 1u);
    EXPECT_EQ(layer.opened[0].file_name, "x.wav");
    EXPECT_EQ(layer.opened[0].application_name, "chimelet");
  }
}

TEST(MediaPlayer, LengthNeedsAnOpenDevicePositionDoesNot) {
  test::TestApplication t;
  test::FakeMediaLayer layer;
  PlayerForm form(&t.app, layer);
  try {
    (void)form.player.Length();
    ADD_FAILURE() << "Length did not raise";
  } catch (const EMCIDeviceError& error) {
    EXPECT_EQ(error.Message(), "No MCI device open");
  }
  // Without a device the position reads as 0 and nothing is raised, unlike the length.
  EXPECT_EQ(form.player.Position(), 0);
}

TEST(MediaPlayer, TheCompletionNoticeReachesOnNotifyOnTheLoopThread) {
  test::TestApplication t;
  test::FakeMediaLayer layer;
  layer.length = 1000;
  TForm* main_form = nullptr;
  t.app.CreateForm(main_form);
  // Declared after the application and the layer, so it is destroyed before both.
  auto form = std::make_unique<PlayerForm>(&t.app, layer);

  const auto loop_thread = std::this_thread::get_id();
  std::vector<MediaNotifyResult> seen;
  form->player.OnNotify = [&](TObject* sender) {
    EXPECT_EQ(sender, &form->player);
    EXPECT_EQ(std::this_thread::get_id(), loop_thread);
    seen.push_back(form->player.NotifyValue());
    main_form->Close();
  };
  layer.log->on_play = [](test::FakeDevice& device) {
    // The notice is sent from another thread, which is joined before on_play returns, so it is
    // already waiting when the loop starts. The thread takes its own copy of the log handle and
    // doesn't touch the device.
    std::thread([log = device.log] { log->Notify(media::MediaNotifyResult::Failure); }).join();
  };
  form->player.FileName = "x.wav";
  form->player.Open();
  form->player.Play();
  ASSERT_TRUE(t.RunAtMost(5s));
  EXPECT_EQ(seen, std::vector<MediaNotifyResult>{MediaNotifyResult::Failure});
}

TEST(MediaPlayer, CloseAndDestructionReleaseTheDevice) {
  test::TestApplication t;
  test::FakeMediaLayer layer;
  {
    PlayerForm form(&t.app, layer);
    form.player.FileName = "x.wav";
    form.player.Open();
    form.player.Close();
    EXPECT_TRUE(layer.log->destroyed);
    EXPECT_FALSE(form.player.DeviceOpen());
    // Cleared so that the last check can only be met by the second device, which is still open
    // when the form goes out of scope.
    layer.log->destroyed = false;
    form.player.Open();
    EXPECT_FALSE(layer.log->destroyed);
  }
  EXPECT_TRUE(layer.log->destroyed);
}
