// The real viewer playing animated GIFs under a private Xvfb: frames of 100 ms change the picture
// about every 100 ms, in order and none skipped; a finite loop count stops on the last frame; the
// viewer's CPU use stays low while it plays, and it presents the window once per frame. The
// picture is watched at the window's centre (one pixel read back with XGetImage every few
// milliseconds); presents are counted with the X DAMAGE extension. Each read is timed at its
// start and its end, so a change of frame is known to lie between the last read of the old frame
// and the first read of the new one, however late this test itself runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "decode/gif_fixtures.hpp"
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "e2e/support_x11.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace orvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Six solid colours, one a frame, far from the viewer's dark greys and from each other.
const std::vector<gif_test::Rgb> kColours = {{230, 20, 20},  {20, 230, 20},  {20, 20, 230},
                                             {230, 230, 20}, {20, 230, 230}, {230, 20, 230}};

// A 400 x 400 GIF of six full-canvas frames of 100 ms, one colour each.
std::vector<uint8_t> six_frames(std::optional<uint16_t> loop) {
  gif_test::FixtureGif gif;
  gif.width = 400;
  gif.height = 400;
  gif.global_palette = kColours;
  gif.global_palette.resize(8, gif_test::Rgb{0, 0, 0});
  gif.loop = loop;
  for (uint8_t i = 0; i < kColours.size(); ++i) {
    gif_test::FixtureImage image = gif_test::filled_image(0, 0, 400, 400, i);
    image.delay = 10;
    gif.images.push_back(image);
  }
  return gif_test::encode_gif(gif);
}

// Which frame colour a pixel shows, or -1 for anything else (the loading text, the background).
int frame_of(Rgba pixel) {
  for (size_t i = 0; i < kColours.size(); ++i) {
    if (std::abs(pixel.r - kColours[i][0]) <= 2 && std::abs(pixel.g - kColours[i][1]) <= 2 &&
        std::abs(pixel.b - kColours[i][2]) <= 2) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One read of the centre pixel: the frame it showed, and when the read began and ended.
struct Sample {
  int frame;
  Clock::time_point start, end;
};

// A change of frame as first seen (for counting presents between changes).
struct Sighting {
  int frame;
  Clock::time_point at;
};

// Reads of one frame in a row, and the last read of the frame before (absent for the first).
struct Stretch {
  int frame;
  Sample first, last;
  std::optional<Sample> before;
};

double milliseconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

class PlayingViewer : public ViewerProcess {
 public:
  explicit PlayingViewer(const std::filesystem::path& gif) : ViewerProcess({gif.string()}) {}

  // The frame shown at the window's centre.
  int centre_frame() {
    const auto [w, h] = session_->client_size(window_);
    XImage* image = XGetImage(session_->display(), window_, w / 2, h / 2, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // 24-bit TrueColor under Xvfb: 0xRRGGBB.
    return frame_of(Rgba{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                         static_cast<uint8_t>(p), 255});
  }

  // Reads the centre every few milliseconds until `done` holds for the stretches seen so far (or
  // the limit passes); reads that show no frame (the loading text) are left out. Also keeps the
  // longest time between two reads.
  std::vector<Stretch> watch(const std::function<bool(const std::vector<Stretch>&)>& done,
                             std::chrono::milliseconds limit) {
    std::vector<Stretch> stretches;
    const auto end = Clock::now() + limit;
    std::optional<Sample> previous;
    while (Clock::now() < end && !done(stretches)) {
      const auto start = Clock::now();
      const int frame = centre_frame();
      const Sample sample{frame, start, Clock::now()};
      if (frame >= 0) {
        if (previous) longest_gap = std::max(longest_gap, sample.start - previous->end);
        if (stretches.empty() || stretches.back().frame != frame) {
          stretches.push_back({frame, sample, sample, previous});
        } else {
          stretches.back().last = sample;
        }
        previous = sample;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return stretches;
  }

  // Like watch(), and also counts the frames the viewer presents meanwhile: each presented frame
  // puts the window's new content on the X server in one request, which the DAMAGE extension
  // reports as one notification (raw rectangles; the last of a request has `more` false). Only
  // presents between the first and the last change seen are counted.
  std::pair<std::vector<Sighting>, int> watch_counting_presents(
      std::chrono::milliseconds duration) {
    Display* d = session_->display();
    int event_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base)) return {{}, -1};
    const Damage damage = XDamageCreate(d, window_, XDamageReportRawRectangles);
    XSync(d, False);
    std::vector<Sighting> changes;
    std::vector<Clock::time_point> presents;
    const auto end = Clock::now() + duration;
    int last = -2;
    while (Clock::now() < end) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == event_base + XDamageNotify &&
            !reinterpret_cast<XDamageNotifyEvent*>(&event)->more) {
          presents.push_back(Clock::now());
        }
      }
      const int frame = centre_frame();
      if (frame != last && frame >= 0) changes.push_back({frame, Clock::now()});
      if (frame >= 0) last = frame;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    XDamageDestroy(d, damage);
    XSync(d, False);
    int counted = 0;
    if (changes.size() >= 2) {
      // A present lands shortly before the change it shows is seen; the span runs from just after
      // the first change's present to the last change's.
      const auto from = changes.front().at;
      const auto to = changes.back().at;
      for (const auto& p : presents) counted += (p > from && p <= to) ? 1 : 0;
    }
    return {changes, counted};
  }

  // Waits until the first frame is on screen.
  bool wait_first_frame(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (centre_frame() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  Clock::duration longest_gap{};
};

TEST(GifPlayback, FramesOf100msChangeInOrderNoneSkippedAndAFiniteLoopStopsOnTheLast) {
  gif_test::TempDir dir;
  const auto gif = dir.write("six.gif", six_frames(uint16_t{1}));  // two passes
  PlayingViewer viewer(gif);
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  // Watch until the twelfth frame has been seen and then stayed for a second of reads.
  const auto stretches = viewer.watch(
      [](const std::vector<Stretch>& seen) {
        return seen.size() > 12 ||
               (seen.size() == 12 && seen.back().last.start - seen.back().first.end > 1s);
      },
      std::chrono::seconds(30));

  std::vector<int> order;
  for (const auto& s : stretches) order.push_back(s.frame);
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5};
  if (order != expected && viewer.longest_gap > 90ms) {
    // A frame of 100 ms can only slip between two reads that far apart: this run cannot tell.
    GTEST_SKIP() << "the reads were "
                 << std::chrono::duration<double, std::milli>(viewer.longest_gap).count()
                 << " ms apart at worst, so a frame may have been missed by this test";
  }
  ASSERT_EQ(order, expected) << "frames out of order, skipped or repeated";

  // Frames 1 to 10 are seen whole: each was on screen for at most (first read of the next) -
  // (last read of the one before) and at least (its last read) - (its first read). The viewer
  // times each frame from the moment it takes it, so only the way to the screen, which varies
  // little from frame to frame, moves a change: no frame is cut below half its delay, and none is
  // held beyond 2.5 delays (a missed timer would hold it until the next event, here for good).
  for (size_t i = 1; i + 1 < stretches.size(); ++i) {
    const double at_most =
        milliseconds_between(stretches[i].before->start, stretches[i + 1].first.end);
    const double at_least = milliseconds_between(stretches[i].first.end, stretches[i].last.start);
    EXPECT_GE(at_most, 50.0) << "frame " << i << " was cut short";
    EXPECT_LE(at_least, 250.0) << "frame " << i << " was held";
  }
  // Ten whole frames from the change into frame 1 to the change into the last: 1 s, give or take
  // one frame's way to the screen.
  const double ten_frames_at_most =
      milliseconds_between(stretches[1].before->start, stretches[11].first.end);
  const double ten_frames_at_least =
      milliseconds_between(stretches[1].first.end, stretches[11].before->start);
  EXPECT_GE(ten_frames_at_most, 900.0) << "the animation ran fast";
  EXPECT_LE(ten_frames_at_least, 1500.0) << "the animation ran slow";
  // The last frame of the last pass stays: a second of reads after it saw no change.
  EXPECT_GT(stretches.back().last.start - stretches.back().first.end, 1s);
}

TEST(GifPlayback, AnEndlessAnimationKeepsTheViewerCpuLow) {
  gif_test::TempDir dir;
  const auto gif = dir.write("endless.gif", six_frames(uint16_t{0}));
  PlayingViewer viewer(gif);
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  ASSERT_FALSE(
      viewer.watch([](const std::vector<Stretch>& seen) { return !seen.empty(); }, 30s).empty())
      << "no frame shown";
  // The viewer's own CPU time over three seconds of playing: other load on the machine does not
  // add to it.
  const auto cpu_before = viewer.program().cpu_time();
  const auto wall_before = Clock::now();
  const auto stretches = viewer.watch([](const std::vector<Stretch>&) { return false; }, 3s);
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  const double cpu = (viewer.program().cpu_time() - cpu_before).count();
  // Still playing: about 30 frames in 3 s.
  EXPECT_GE(stretches.size(), 20u);
  // Ten small frames a second: decoding and drawing them stays a small share of one core even with
  // the software renderer.
  EXPECT_LT(cpu / wall, 0.35) << cpu << " CPU seconds in " << wall << " s";
  RecordProperty("cpu_share_while_playing", std::to_string(cpu / wall));
}

// Every animation frame is drawn and presented once: a background wake-up while the frame on
// screen still has time to run, or a frame that would show the same pixels, presents nothing.
// Counted, not timed: the presents between the first and the last frame change seen.
TEST(GifPlayback, EachAnimationFramePresentsTheWindowOnce) {
  gif_test::TempDir dir;
  const auto gif = dir.write("endless.gif", six_frames(uint16_t{0}));
  PlayingViewer viewer(gif);
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  ASSERT_TRUE(viewer.wait_first_frame(std::chrono::seconds(10)));
  const auto [changes, presents] = viewer.watch_counting_presents(std::chrono::milliseconds(2500));
  ASSERT_GE(presents, 0) << "the X server has no DAMAGE extension";
  ASSERT_GE(changes.size(), 8u) << "the animation did not play";
  const int frame_changes = static_cast<int>(changes.size()) - 1;
  // One present per change; a change whose present fell just outside the span, or one extra
  // settling frame, is within the slack. Twice per frame is not.
  EXPECT_LE(presents, frame_changes + 2)
      << presents << " presents for " << frame_changes << " frame changes";
  EXPECT_GE(presents, frame_changes - 1) << "frames changed without being presented?";
}

}  // namespace
}  // namespace orvane::e2e
