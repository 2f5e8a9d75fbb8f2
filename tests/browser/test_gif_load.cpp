// GIF loads through the real decode thread (spawn_decode, DECODE_LOCK, the capacity-one channel):
// frames arrive in display order pass after pass, a finite loop ends with the channel closed, a
// damaged frame ends with one Failed, and an endless animation that is left frees the lock about
// one retry interval later. Also run under ThreadSanitizer (-DORVANE_SANITIZE=thread).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browser/threads.hpp"
#include "decode/gif_fixtures.hpp"
#include "decode/texts.hpp"

namespace orvane::gif_test {
namespace {

using browser::LoadFailed;
using browser::LoadFrame;
using browser::LoadMessage;
using browser::RecvStatus;
using Clock = std::chrono::steady_clock;

class CountingRepaint final : public browser::RepaintRequester {
 public:
  void request_repaint() override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> count{0};
};

// Red, then green, one pixel each, shown 100 ms each.
std::vector<uint8_t> red_green(std::optional<uint16_t> loop) {
  FixtureGif gif;
  gif.global_palette = {Rgb{0, 0, 0}, Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}};
  gif.loop = loop;
  gif.images = {filled_image(0, 0, 1, 1, 1), filled_image(0, 0, 1, 1, 2)};
  for (auto& image : gif.images) image.delay = 10;
  return encode_gif(gif);
}

// Waits up to two seconds for the next message; nothing when the channel is closed or silent.
std::optional<LoadMessage> next_message(browser::PendingLoad& load) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    auto received = load.receiver.try_recv();
    if (received.status == RecvStatus::Value) return std::move(received.value);
    if (received.status == RecvStatus::Closed) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

bool is_closed_soon(browser::PendingLoad& load) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    auto received = load.receiver.try_recv();
    if (received.status == RecvStatus::Closed) return true;
    if (received.status == RecvStatus::Value) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

const std::vector<uint8_t> kRed = {255, 0, 0, 255};
const std::vector<uint8_t> kGreen = {0, 255, 0, 255};

TEST(GifLoad, FiniteLoopDeliversEveryPassInOrderThenCloses) {
  TempDir dir;
  const auto path = dir.write("twice.gif", red_green(uint16_t{1}));
  auto repaint = std::make_shared<CountingRepaint>();
  browser::PendingLoad load = browser::spawn_decode(path, repaint, 1.0f, 16384);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto message = next_message(load);
    ASSERT_TRUE(message.has_value());
    auto* frame = std::get_if<LoadFrame>(&*message);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->image.pixels, i % 2 == 0 ? kRed : kGreen);
    EXPECT_EQ(frame->image.delay, decode::Delay::from_milliseconds(100));
  }
  EXPECT_TRUE(is_closed_soon(load));
  EXPECT_GE(repaint->count.load(), 4);
}

TEST(GifLoad, DamagedLaterFrameEndsWithOneFailedAfterTheGoodFrames) {
  auto bytes = red_green(std::nullopt);
  bytes.resize(bytes.size() - 4);  // cut inside the second frame's data
  TempDir dir;
  const auto path = dir.write("damaged.gif", bytes);
  browser::PendingLoad load = browser::spawn_decode(path, nullptr, 1.0f, 16384);
  auto first = next_message(load);
  ASSERT_TRUE(first.has_value());
  ASSERT_NE(std::get_if<LoadFrame>(&*first), nullptr);
  auto second = next_message(load);
  ASSERT_TRUE(second.has_value());
  auto* failed = std::get_if<LoadFailed>(&*second);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text, decode::TEXT_GIF_EOF);
  EXPECT_TRUE(is_closed_soon(load));
}

TEST(GifLoad, LeavingAnEndlessAnimationFreesTheLockForTheNextLoad) {
  TempDir dir;
  const auto endless = dir.write("endless.gif", red_green(uint16_t{0}));
  const auto still = dir.write("still.gif", red_green(std::nullopt));
  std::optional<browser::PendingLoad> load = browser::spawn_decode(endless, nullptr, 1.0f, 16384);
  for (int i = 0; i < 5; ++i) {
    auto message = next_message(*load);
    ASSERT_TRUE(message.has_value());
    auto* frame = std::get_if<LoadFrame>(&*message);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->image.pixels, i % 2 == 0 ? kRed : kGreen);
  }
  // The decoder is now waiting for room with the frame after the one queued.
  while (load->receiver.queued() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  const auto left_at = Clock::now();
  load.reset();  // raises the cancel flag, then releases the receiver
  std::unique_lock<std::mutex> lock(DECODE_LOCK, std::defer_lock);
  while (!lock.try_lock()) {
    ASSERT_LT(Clock::now() - left_at, std::chrono::seconds(2));
    std::this_thread::yield();
  }
  const auto freed_after = Clock::now() - left_at;
  lock.unlock();
  // The decoder waiting for room retries every 10 ms and sees the cancel flag at the next retry;
  // one that waited on would hold the lock for good (the 2 s limit above). The bound leaves room
  // for scheduling on a machine whose every core is busy and for sanitizer builds.
  EXPECT_LT(freed_after, std::chrono::milliseconds(500));
  RecordProperty(
      "lock_free_after_us",
      std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(freed_after).count()));

  browser::PendingLoad next = browser::spawn_decode(still, nullptr, 1.0f, 16384);
  auto message = next_message(next);
  ASSERT_TRUE(message.has_value());
  ASSERT_NE(std::get_if<LoadFrame>(&*message), nullptr);
}

}  // namespace
}  // namespace orvane::gif_test
