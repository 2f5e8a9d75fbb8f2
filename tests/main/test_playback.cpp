// Animation pacing with the real GIF path, SVG re-rendering after zoom changes, shutdown during an
// animation, and a scan result meeting a drop in one frame.
#include <gtest/gtest.h>

#include <thread>

#include "common/build_paths.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;

TEST(Playback, AnimationFramesComeAtTheirDelaysInOrder) {
  // Four 2 x 2 frames of 500 ms each, repeating forever.
  testing::TempFolder temp;
  temp.write("a.gif", testing::four_colour_animation(50));
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  ViewerApp& app = harness.app();
  ASSERT_TRUE(app.texture.has_value()) << app.error_text.value_or("");

  // Each change of picture is seen in one frame() call, so it happened between the start and the
  // end of that call; the frame() calls in between that changed nothing are kept too. Timing is
  // taken from the first change seen (when the first picture came is not known exactly).
  struct Change {
    Clock::time_point before, after;     // of the frame() call that uploaded
    Clock::time_point last_quiet_start;  // start of the last frame() call before it, unchanged
  };
  std::vector<Change> changes;
  std::vector<std::vector<uint8_t>> frames = {app.texture->headless_pixels()};
  uint64_t uploads = app.texture->upload_count();
  Clock::time_point quiet_start{};
  const auto limit = Clock::now() + 20s;
  while (frames.size() < 6 && Clock::now() < limit) {
    const auto before = Clock::now();
    harness.frame();
    const auto after = Clock::now();
    if (app.texture->upload_count() != uploads) {
      uploads = app.texture->upload_count();
      changes.push_back({before, after, quiet_start});
      frames.push_back(app.texture->headless_pixels());
    } else {
      quiet_start = before;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(frames.size(), 6u) << "the animation stopped";
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[i - 1]) << "frame " << i;
  EXPECT_EQ(frames[4], frames[0]) << "the second pass starts with the first frame again";
  EXPECT_EQ(frames[5], frames[1]);
  for (size_t i = 1; i < changes.size(); ++i) {
    // Never early: the next picture comes no sooner than 500 ms after the previous one.
    EXPECT_GE(changes[i].after - changes[i - 1].before, 500ms) << "change " << i << " came early";
    // Never late: a frame that began once the 500 ms were over (plus 100 ms for the decode thread
    // to hand over the next picture) shows it; this holds however late the test itself runs.
    EXPECT_LT(changes[i].last_quiet_start - changes[i - 1].after, 600ms)
        << "change " << i << " came late";
  }
}

TEST(Playback, ClosingDuringAnAnimationRaisesTheCancelFlag) {
  testing::TempFolder temp;
  temp.write("a.gif", testing::four_colour_animation(50));
  browser::CancelFlag cancel;
  {
    testing::ViewerHarness harness(temp.path());
    ASSERT_TRUE(harness.settle_picture());
    ASSERT_TRUE(harness.app().pending_load.has_value());
    cancel = harness.app().pending_load->cancel;
    EXPECT_FALSE(cancel->load());
  }
  EXPECT_TRUE(cancel->load());
}

TEST(Playback, AScanResultIsAppliedBeforeADropInTheSameFrame) {
  testing::TempFolder first;
  first.write("one.png", testing::solid_png(2, 2, testing::Rgba{1, 1, 1, 255}));
  testing::TempFolder second;
  second.write("two.png", testing::solid_png(2, 2, testing::Rgba{2, 2, 2, 255}));
  testing::ViewerHarness harness(first.path());
  // Wait, without drawing a frame, until the first scan's listing waits in its channel.
  const auto deadline = Clock::now() + 10s;
  while (harness.app().scan_receiver->queued() == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(harness.app().scan_receiver->queued(), 1u);
  shell::ScriptedFrame drop;
  drop.dropped = {shell::DroppedItem{second.path() / "two.png"}};
  harness.frame(drop);
  EXPECT_EQ(harness.app().folder, first.path()) << "the listing was taken first";
  EXPECT_EQ(harness.app().opened_file_load, second.path() / "two.png")
      << "its load was replaced by the dropped picture's";
  ASSERT_TRUE(harness.settle_picture());
  EXPECT_EQ(harness.app().folder, second.path());
  EXPECT_EQ(harness.app().texture->headless_pixels()[0], 2);
}

TEST(SvgRerender, ZoomStepsOnAnSvgRenderOnceMoreAfterTheLastStep) {
#ifdef __SANITIZE_THREAD__
  // The SVG helper runs librsvg and GLib, which are not instrumented for ThreadSanitizer.
  GTEST_SKIP() << "SVG rendering is kept out of ThreadSanitizer runs";
#endif
  testing::TempFolder temp;
  temp.copy_in(test_support::source_dir() / "samples/08-vector.svg", "a.svg");
  temp.copy_in(test_support::source_dir() / "samples/08-vector.svg", "b.svg");
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  ViewerApp& app = harness.app();
  ASSERT_TRUE(app.texture.has_value()) << app.error_text.value_or("");
  // Let a re-render caused by the first fit happen and arrive: nothing is due any more and the
  // last load's thread has ended with its picture taken.
  const auto settled = [&] {
    return !app.svg_rerender_due.has_value() &&
           (!app.pending_load || app.pending_load->receiver.finished());
  };
  ASSERT_TRUE(harness.run_until(settled, 30s));
  const SourceSize size = app.source_size;
  const ImTextureID id = app.texture->id();
  const uint64_t uploads = app.texture->upload_count();

  shell::ScriptedFrame plus;
  plus.key_presses = {testing::press(shell::Key::Plus)};
  for (int i = 0; i < 3; ++i) harness.frame(plus);
  ASSERT_TRUE(app.svg_rerender_due.has_value());
  const auto cancel_before = app.pending_load->cancel;
  EXPECT_LE(*app.svg_rerender_due - Clock::now(), SVG_RERENDER_DELAY);
  harness.shell().reset_repaint_counters();
  harness.frame();
  ASSERT_TRUE(harness.shell().last_repaint_after().has_value()) << "a timed repaint for the due";
  EXPECT_LE(*harness.shell().last_repaint_after(), SVG_RERENDER_DELAY);

  ASSERT_TRUE(harness.run_until([&] { return !app.svg_rerender_due.has_value(); }));
  EXPECT_TRUE(cancel_before->load()) << "the re-render replaced the pending load";
  ASSERT_TRUE(harness.run_until([&] { return app.texture->upload_count() > uploads; }));
  ASSERT_TRUE(harness.run_until(settled, 30s));
  EXPECT_EQ(app.texture->upload_count(), uploads + 1) << "one re-render for three steps";
  EXPECT_EQ(app.texture->id(), id) << "replaced in place";
  EXPECT_EQ(app.source_size.width, size.width);
  EXPECT_EQ(app.source_size.height, size.height);
  EXPECT_GT(app.texture->width(), 0u);

  // A step before the re-render is due cancels it.
  harness.frame(plus);
  ASSERT_TRUE(app.svg_rerender_due.has_value());
  shell::ScriptedFrame right;
  right.key_presses = {testing::press(shell::Key::Right)};
  harness.frame(right);
  EXPECT_FALSE(app.svg_rerender_due.has_value());
}

}  // namespace
}  // namespace orvane::app
