// Headless mode: scripted input reaches both the snapshot and ImGui; repaint bookkeeping.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/headless.hpp"
#include "support_apps.hpp"

namespace orvane::shell {
namespace {

TEST(HeadlessInput, ScriptedFrameReachesSnapshotAndImGui) {
  InputSnapshot seen;
  ImVec2 mouse(0, 0);
  float imgui_wheel = 0;
  bool mouse_down = false;
  HeadlessShell shell(testing::make_app([&](Context& context) {
    seen = context.input();
    mouse = ImGui::GetIO().MousePos;
    imgui_wheel = ImGui::GetIO().MouseWheel;
    mouse_down = ImGui::GetIO().MouseDown[0];
  }));
  ScriptedFrame input;
  input.key_presses = {KeyPress{Key::O, Modifiers{true, true, false}, false},
                       KeyPress{Key::Right, {}, true}};
  input.dropped = {DroppedItem{std::filesystem::path("/tmp/a.png")}, DroppedItem{}};
  input.pointer = Point{120.0f, 45.0f};
  input.primary_down = true;
  input.wheel_y = -80.0f;
  shell.frame(input);

  ASSERT_EQ(seen.key_presses.size(), 2u);
  EXPECT_EQ(seen.key_presses[0].key, Key::O);
  EXPECT_TRUE(seen.key_presses[0].modifiers.ctrl);
  EXPECT_TRUE(seen.key_presses[0].modifiers.shift);
  EXPECT_FALSE(seen.key_presses[0].modifiers.alt);
  EXPECT_TRUE(seen.key_presses[1].repeat);
  ASSERT_EQ(seen.dropped.size(), 2u);
  EXPECT_EQ(seen.dropped[0].path, std::filesystem::path("/tmp/a.png"));
  EXPECT_FALSE(seen.dropped[1].path.has_value());
  ASSERT_TRUE(seen.pointer.has_value());
  EXPECT_FLOAT_EQ(seen.pointer->x, 120.0f);
  EXPECT_FLOAT_EQ(seen.wheel_y, -80.0f);
  EXPECT_FLOAT_EQ(mouse.x, 120.0f);
  EXPECT_FLOAT_EQ(mouse.y, 45.0f);
  EXPECT_FLOAT_EQ(imgui_wheel, -2.0f);
  EXPECT_TRUE(mouse_down);

  // The next frame carries no old events, and an absent pointer is outside the window.
  shell.frame();
  EXPECT_TRUE(seen.key_presses.empty());
  EXPECT_TRUE(seen.dropped.empty());
  EXPECT_FALSE(seen.pointer.has_value());
  EXPECT_FLOAT_EQ(seen.wheel_y, 0.0f);
  EXPECT_FALSE(ImGui::IsMousePosValid(&mouse));
}

TEST(HeadlessRepaints, CountsImmediateAndRecordsTimedRequests) {
  std::optional<std::chrono::nanoseconds> ask_after;
  HeadlessShell shell(testing::make_app([&](Context& context) {
    if (ask_after) context.request_repaint_after(*ask_after);
  }));
  shell.frame();
  EXPECT_EQ(shell.immediate_repaints(), 0u);
  EXPECT_FALSE(shell.last_repaint_after().has_value());

  ask_after = std::chrono::milliseconds(100);
  shell.frame();
  EXPECT_EQ(shell.last_repaint_after(), std::chrono::nanoseconds(std::chrono::milliseconds(100)));

  // Requests from other threads, through the shared handle.
  std::shared_ptr<Context> shared = shell.shared_context();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([shared] {
      for (int k = 0; k < 25; ++k) shared->request_repaint();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shell.immediate_repaints(), 100u);

  shell.reset_repaint_counters();
  EXPECT_EQ(shell.immediate_repaints(), 0u);
  EXPECT_FALSE(shell.last_repaint_after().has_value());
}

TEST(HeadlessRunUntil, SleepsUntilARequestWakesIt) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> delivered{false};
  std::atomic<int> frames{0};
  HeadlessShell shell(testing::make_app([&](Context&) { ++frames; }));
  std::shared_ptr<Context> shared = shell.shared_context();
  std::atomic<int> frames_before_request{0};
  Clock::time_point requested_at;
  std::thread worker([&, shared] {
    // The request comes after the first frame, however long building the font atlas takes, and
    // after the loop has had time to fall asleep.
    while (frames.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    frames_before_request = frames.load();
    delivered = true;
    requested_at = Clock::now();
    shared->request_repaint();
  });
  // Nothing but the request can end this early: without it the loop sleeps to its 30 s limit.
  const auto limit = std::chrono::seconds(30);
  const auto start = Clock::now();
  EXPECT_TRUE(shell.run_until([&] { return delivered.load(); }, limit));
  const auto returned_at = Clock::now();
  worker.join();
  EXPECT_LT(returned_at - start, limit / 2) << "the request did not wake the loop";
  EXPECT_GE(returned_at, requested_at);
  // Asleep while nothing was asked: the first frame and the frames it asked for to settle its
  // layout, not a frame every few milliseconds of the 200 ms wait.
  EXPECT_LE(frames_before_request.load(), 4);
  EXPECT_EQ(frames.load(), frames_before_request.load() + 1);
}

TEST(HeadlessRunUntil, TimedRepaintWakesItAndTheLimitEndsIt) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> frames{0};
  HeadlessShell shell(testing::make_app([&](Context& context) {
    if (++frames == 3) context.request_repaint_after(std::chrono::milliseconds(100));
  }));
  shell.frame();
  shell.frame();
  // The third frame asks for a repaint in 100 ms; that is the only thing that can bring the
  // fourth before the 30 s limit.
  const auto start = Clock::now();
  EXPECT_TRUE(shell.run_until([&] { return frames.load() >= 4; }, std::chrono::seconds(30)));
  const auto elapsed = Clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  EXPECT_GE(elapsed, std::chrono::milliseconds(100));

  const auto idle_start = Clock::now();
  EXPECT_FALSE(shell.run_until([] { return false; }, std::chrono::milliseconds(30)));
  EXPECT_GE(Clock::now() - idle_start, std::chrono::milliseconds(30));
}

TEST(HeadlessLifetime, ContextHandleOutlivesShell) {
  std::shared_ptr<Context> kept;
  {
    HeadlessShell shell(testing::make_app({}));
    kept = shell.shared_context();
  }
  kept->request_repaint();  // harmless after the shell is gone
  EXPECT_EQ(kept->max_texture_side(), 16384u);
}

}  // namespace
}  // namespace orvane::shell
