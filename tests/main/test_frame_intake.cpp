// poll_load against a real capacity-one load channel fed by the test: texture creation and
// in-place replacement, frame pacing, timed repaints, and failures after frames.
#include <gtest/gtest.h>

#include <atomic>

#include "browser/channel.hpp"
#include "browser/messages.hpp"
#include "decode/texts.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;

// One fixed instant for the whole run: the tests hand poll_load T0 plus an offset, so delays of
// milliseconds or of a day pass without any waiting.
const Clock::time_point T0 = Clock::now();

// Builds a one-colour frame whose first byte in each pixel is red and whose other three are 255,
// so headless_pixels()[0] tells which frame is on screen. A 4 x 2 frame gets 32 bytes. A source
// size of 0 stands for the frame's own width or height.
browser::LoadMessage frame_message(uint32_t width, uint32_t height, uint8_t red, uint64_t delay_ms,
                                   uint64_t source_w = 0, uint64_t source_h = 0) {
  decode::DecodedImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(size_t{width} * height * 4, 255);
  for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = red;
  image.delay = decode::Delay::from_milliseconds(delay_ms);
  image.source_width = source_w ? source_w : width;
  image.source_height = source_h ? source_h : height;
  return browser::LoadFrame{std::move(image)};
}

// Puts the test in the decoder's place: the app's pending_load holds the receiving end, the test
// keeps the sender, and nothing arrives except what send() puts in.
struct Intake {
  testing::ViewerHarness harness;
  browser::Sender<browser::LoadMessage> sender;

  Intake() {
    auto [tx, rx] = browser::make_channel<browser::LoadMessage>(1);
    sender = std::move(tx);
    harness.app().pending_load.emplace(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    // Repaints requested while the harness was set up must not count; the tests check only what
    // follows.
    harness.shell().reset_repaint_counters();
  }
  ViewerApp& app() { return harness.app(); }
  // The channel holds one message, so this fails while an earlier one is still waiting: a second
  // send that succeeds also shows that poll_load took the first. ASSERT_EQ leaves only this
  // function, and the test itself runs on.
  void send(browser::LoadMessage message) {
    ASSERT_EQ(sender.try_send(message), browser::SendStatus::Sent);
  }
};

// A delay of 0 marks a frame with no successor to time, so neither a due time nor a repaint is
// set.
TEST(PollLoad, StillPictureCreatesTheTextureAndSchedulesNothing) {
  Intake intake;
  intake.send(frame_message(4, 2, 10, 0, 4000, 2000));
  intake.app().poll_load(T0);
  ASSERT_TRUE(intake.app().texture.has_value());
  EXPECT_EQ(intake.app().texture->name(), "image");
  EXPECT_EQ(intake.app().texture->width(), 4u);
  EXPECT_EQ(intake.app().texture->height(), 2u);
  EXPECT_EQ(intake.app().source_size.width, 4000u) << "the size before reduction";
  EXPECT_EQ(intake.app().source_size.height, 2000u);
  EXPECT_FALSE(intake.app().next_frame_due.has_value());
  EXPECT_FALSE(intake.harness.shell().last_repaint_after().has_value());
  EXPECT_EQ(intake.harness.shell().immediate_repaints(), 0u);

  // The decode ended: the closed channel changes nothing, nothing is scheduled.
  intake.sender = browser::Sender<browser::LoadMessage>();
  intake.app().poll_load(T0 + 1s);
  EXPECT_EQ(intake.app().texture->upload_count(), 1u);
  EXPECT_FALSE(intake.harness.shell().last_repaint_after().has_value());
  EXPECT_TRUE(intake.app().pending_load.has_value());
}

TEST(PollLoad, AnimationFramesWaitForTheirDelayAndReuseOneTexture) {
  Intake intake;
  ViewerApp& app = intake.app();
  intake.send(frame_message(2, 2, 1, 100));
  app.poll_load(T0);
  ASSERT_TRUE(app.texture.has_value());
  const ImTextureID first_id = app.texture->id();
  ASSERT_TRUE(app.next_frame_due.has_value());
  EXPECT_EQ(*app.next_frame_due, T0 + 100ms);
  EXPECT_EQ(intake.harness.shell().last_repaint_after(), std::chrono::nanoseconds(100ms));

  intake.send(frame_message(3, 1, 2, 70));
  // The first frame is due at 100 ms, so at 40 ms the new one stays in the channel and a repaint
  // is asked for the remaining 60 ms.
  app.poll_load(T0 + 40ms);
  EXPECT_EQ(app.texture->upload_count(), 1u) << "the frame on screen still has time";
  EXPECT_EQ(intake.harness.shell().last_repaint_after(), std::chrono::nanoseconds(60ms));

  // A late update: the delay counts from the update that takes the frame.
  app.poll_load(T0 + 130ms);
  // Taken at 130 ms with a delay of 70 ms, the frame is due until 200 ms; counted from the missed
  // due time it would be 170 ms.
  EXPECT_EQ(app.texture->upload_count(), 2u);
  EXPECT_EQ(app.texture->id(), first_id) << "replaced in place";
  EXPECT_EQ(app.texture->width(), 3u) << "the size follows the new content";
  EXPECT_EQ(app.texture->headless_pixels()[0], 2);
  EXPECT_EQ(*app.next_frame_due, T0 + 200ms);

  // At most one message per update.
  intake.send(frame_message(2, 2, 3, 50));
  app.poll_load(T0 + 200ms);
  EXPECT_EQ(app.texture->upload_count(), 3u);
  // The frame just taken lasts until 250 ms, so a second poll at 200 ms leaves this one waiting.
  intake.send(frame_message(2, 2, 4, 50));
  app.poll_load(T0 + 200ms);
  EXPECT_EQ(app.texture->upload_count(), 3u);
}

TEST(PollLoad, FailureAfterFramesKeepsTheTextureAndStopsTiming) {
  Intake intake;
  ViewerApp& app = intake.app();
  intake.send(frame_message(2, 2, 9, 100));
  app.poll_load(T0);
  intake.send(browser::LoadFailed{"Format error decoding GIF: broken"});
  // Exactly at the due time the message is already taken; a poll before 100 ms would have left the
  // failure in the channel.
  app.poll_load(T0 + 100ms);
  ASSERT_TRUE(app.texture.has_value());
  EXPECT_EQ(app.texture->headless_pixels()[0], 9) << "the last good frame stays";
  EXPECT_EQ(app.error_text, "Format error decoding GIF: broken");
  EXPECT_FALSE(app.next_frame_due.has_value());
  EXPECT_FALSE(app.placeholder_text().has_value()) << "the error stays hidden behind the picture";
  // The request made for the first frame's delay would otherwise still be recorded and hide
  // whether the next poll asks for one.
  intake.harness.shell().reset_repaint_counters();
  app.poll_load(T0 + 200ms);
  EXPECT_FALSE(intake.harness.shell().last_repaint_after().has_value());
}

TEST(PollLoad, FailureWithoutFramesShowsTheText) {
  Intake intake;
  intake.send(browser::LoadFailed{decode::TEXT_SIZE_LIMIT});
  intake.app().poll_load(T0);
  EXPECT_FALSE(intake.app().texture.has_value());
  EXPECT_EQ(intake.app().placeholder_text(), decode::TEXT_SIZE_LIMIT);
}

TEST(PollLoad, AFrameWhoseBytesDisagreeWithItsSizeIsRefused) {
  Intake intake;
  browser::LoadMessage bad = frame_message(4, 4, 1, 0);
  // A 4 x 4 frame needs 64 bytes; with 10 it must end as an error text and never become a texture.
  std::get<browser::LoadFrame>(bad).image.pixels.resize(10);
  intake.send(std::move(bad));
  intake.app().poll_load(T0);
  EXPECT_FALSE(intake.app().texture.has_value());
  EXPECT_TRUE(intake.app().error_text.has_value());
}

TEST(PollLoad, AHugeDelaySaturatesInsteadOfOverflowing) {
  Intake intake;
  browser::LoadMessage slow = frame_message(1, 1, 1, 0);
  // Added to T0 this delay would pass the end of the clock's range, so the due time is held at
  // time_point::max().
  std::get<browser::LoadFrame>(slow).image.delay = decode::Delay{UINT64_MAX, 999'999'999};
  intake.send(std::move(slow));
  intake.app().poll_load(T0);
  ASSERT_TRUE(intake.app().next_frame_due.has_value());
  EXPECT_EQ(*intake.app().next_frame_due, Clock::time_point::max());
  // Even a day later the first frame is not due, so this one is never uploaded and the count stays
  // at 1.
  intake.send(frame_message(1, 1, 2, 0));
  intake.app().poll_load(T0 + 24h);
  EXPECT_EQ(intake.app().texture->upload_count(), 1u);
}

}  // namespace
}  // namespace orvane::app
