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
#include <X11/keysym.h>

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

// Presents seen through the DAMAGE extension: each present puts one rectangle of the window on
// the X server (the whole window, or the part that changed), reported as one raw rectangle.
class PresentWatch {
 public:
  PresentWatch(Display* display, Window window) : display_(display) {
    int error_base = 0;
    if (!XDamageQueryExtension(display, &event_base_, &error_base)) return;
    damage_ = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
  }
  ~PresentWatch() {
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    XSync(display_, False);
  }
  PresentWatch(const PresentWatch&) = delete;
  PresentWatch& operator=(const PresentWatch&) = delete;
  bool ok() const { return damage_ != 0; }

  // The rectangles reported so far and not taken yet.
  std::vector<XRectangle> take() {
    std::vector<XRectangle> rects;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == event_base_ + XDamageNotify) {
        rects.push_back(reinterpret_cast<XDamageNotifyEvent*>(&event)->area);
      }
    }
    return rects;
  }

  // Takes rectangles until none has come for `quiet` (at most until `limit`); all of them.
  std::vector<XRectangle> until_quiet(std::chrono::milliseconds quiet,
                                      std::chrono::milliseconds limit) {
    std::vector<XRectangle> all;
    const auto end = Clock::now() + limit;
    auto last = Clock::now();
    while (Clock::now() < end && Clock::now() - last < quiet) {
      XSync(display_, False);
      const auto rects = take();
      if (!rects.empty()) last = Clock::now();
      all.insert(all.end(), rects.begin(), rects.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
  }

  // Takes rectangles until `match` accepts one (at most until `limit`); the rectangles before
  // it, and whether it came.
  std::pair<std::vector<XRectangle>, bool> until(
      const std::function<bool(const XRectangle&)>& match, std::chrono::milliseconds limit) {
    std::vector<XRectangle> before;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      XSync(display_, False);
      for (const XRectangle& rect : take()) {
        if (match(rect)) return {before, true};
        before.push_back(rect);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return {before, false};
  }

 private:
  Display* display_;
  int event_base_ = 0;
  Damage damage_ = 0;
};

// A canvas larger than the view, so the fitted picture is drawn reduced with linear filtering:
// stripes one to three pixels wide over the whole first frame (shown for `first_delay`
// hundredths), then small images of stripes in other colours at scattered places, with every
// disposal method and a transparent index, 100 ms each. `loop`: as six_frames.
std::vector<uint8_t> striped_changes(std::optional<uint16_t> loop, uint16_t first_delay = 10) {
  gif_test::FixtureGif gif;
  gif.width = 1500;
  gif.height = 900;
  gif.global_palette = {{0, 0, 0},     {255, 255, 255}, {230, 20, 20},  {20, 230, 20},
                        {20, 20, 230}, {230, 230, 20},  {20, 230, 230}, {230, 20, 230}};
  gif.loop = loop;
  const auto striped = [](uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t a,
                          uint8_t b) {
    gif_test::FixtureImage image = gif_test::filled_image(left, top, width, height, a);
    for (uint16_t y = 0; y < height; ++y) {
      for (uint16_t x = 0; x < width; ++x) {
        if ((x + y / 2) % 3 == 0) image.indices[size_t{y} * width + x] = b;
      }
    }
    image.delay = 10;
    return image;
  };
  gif.images.push_back(striped(0, 0, 1500, 900, 0, 1));
  gif.images.back().delay = first_delay;
  // left, top, width, height, colours, disposal (1 keep, 2 background, 3 previous)
  const int places[][7] = {{100, 80, 301, 157, 2, 3, 1},  {700, 500, 155, 211, 4, 5, 2},
                           {1200, 40, 299, 300, 6, 7, 3}, {0, 600, 200, 300, 3, 1, 1},
                           {650, 300, 401, 99, 5, 2, 2},  {1333, 777, 167, 123, 7, 4, 3},
                           {3, 3, 7, 5, 2, 6, 1},         {400, 420, 251, 201, 6, 3, 1}};
  for (const auto& p : places) {
    gif_test::FixtureImage image = striped(static_cast<uint16_t>(p[0]), static_cast<uint16_t>(p[1]),
                                           static_cast<uint16_t>(p[2]), static_cast<uint16_t>(p[3]),
                                           static_cast<uint8_t>(p[4]), static_cast<uint8_t>(p[5]));
    image.disposal = p[6];
    image.transparent = uint8_t{7};
    gif.images.push_back(image);
  }
  return gif_test::encode_gif(gif);
}

bool covers(const XRectangle& rect, std::pair<int, int> size) {
  return rect.x == 0 && rect.y == 0 && rect.width == size.first && rect.height == size.second;
}

int count_covering(const std::vector<XRectangle>& rects, std::pair<int, int> size) {
  return static_cast<int>(
      std::count_if(rects.begin(), rects.end(), [&](const auto& r) { return covers(r, size); }));
}

// An animation frame changes only part of the picture, and only that part of the window is
// drawn and put on screen; what the window shows at the end is what a whole redraw of the same
// frame shows, pixel for pixel (an expose makes the viewer draw and present the whole window).
// Fitted (reduced) and zoomed in past 100 % (where linear filtering spreads each changed texel
// over its neighbours' pixels).
class GifPartialPresentAtZoom : public testing::TestWithParam<int> {};

TEST_P(GifPartialPresentAtZoom, PartialPresentsLeaveTheWindowAsAWholeRedrawDoes) {
  const int zoom_steps = GetParam();
  gif_test::TempDir dir;
  // One pass; the first frame stays 4 s, time for the zoom.
  const auto gif = dir.write("striped.gif", striped_changes(std::nullopt, 400));
  ViewerProcess viewer({gif.string()});
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  Display* d = viewer.x().display();
  PresentWatch watch(d, viewer.window());
  ASSERT_TRUE(watch.ok()) << "the X server has no DAMAGE extension";
  const auto size = viewer.x().client_size(viewer.window());
  ASSERT_TRUE(watch.until([&](const auto& r) { return covers(r, size); }, 30s).second)
      << "nothing presented";
  for (int i = 0; i < zoom_steps; ++i) viewer.key(XK_plus);
  const auto partial = [&](const XRectangle& r) { return !covers(r, size); };
  ASSERT_TRUE(watch.until(partial, 30s).second) << "no partial present";
  // The pass ends on its last frame, which stays: nothing is presented after it.
  const auto rects = watch.until_quiet(1500ms, 30s);
  const int partials = 1 + static_cast<int>(rects.size()) - count_covering(rects, size);
  // Frames 2 to 9 change a part of the picture: the first of them is drawn whole (the back buffer
  // after a swap holds nothing known), the seven after it in part (a zoom that came late turns
  // one into a whole present, and the one after it).
  EXPECT_GE(partials, 5) << partials << " partial presents";
  const Screenshot played = viewer.shot();

  XClearArea(d, viewer.window(), 0, 0, 0, 0, True);
  XFlush(d);
  const auto [before, whole] = watch.until([&](const auto& r) { return covers(r, size); }, 10s);
  ASSERT_TRUE(whole) << "no whole present after the expose";
  watch.until_quiet(500ms, 10s);
  const Screenshot redrawn = viewer.shot();
  ASSERT_EQ(played.width, redrawn.width);
  ASSERT_EQ(played.height, redrawn.height);
  int differing = 0;
  std::optional<std::pair<int, int>> first;
  for (int y = 0; y < played.height; ++y) {
    for (int x = 0; x < played.width; ++x) {
      if (!(played.at(x, y) == redrawn.at(x, y))) {
        ++differing;
        if (!first) first = std::make_pair(x, y);
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first at (" << (first ? first->first : -1) << ", "
                          << (first ? first->second : -1) << ")";
}

INSTANTIATE_TEST_SUITE_P(FittedAndZoomedIn, GifPartialPresentAtZoom, testing::Values(0, 3),
                         [](const testing::TestParamInfo<int>& param) {
                           return param.param == 0 ? std::string("fitted")
                                                   : std::string("zoomed_in");
                         });

// While partial presents go on, a change elsewhere in the window (here the zoom, which also
// changes the status line) is drawn and presented whole, and the frames after it in part again.
TEST(GifPartialPresent, AChangeBesidesThePictureIsPresentedWhole) {
  gif_test::TempDir dir;
  const auto gif = dir.write("endless.gif", striped_changes(uint16_t{0}));
  ViewerProcess viewer({gif.string()});
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  PresentWatch watch(viewer.x().display(), viewer.window());
  ASSERT_TRUE(watch.ok()) << "the X server has no DAMAGE extension";
  const auto size = viewer.x().client_size(viewer.window());
  const auto partial = [&](const XRectangle& r) { return !covers(r, size); };
  // Three partial presents in a row: playing in part.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(watch.until(partial, 30s).second) << "no partial present";
  }
  viewer.key(XK_plus);
  const auto [before, whole] = watch.until([&](const auto& r) { return covers(r, size); }, 10s);
  EXPECT_TRUE(whole) << "the zoom was not presented whole (" << before.size()
                     << " partial presents after the key)";
  ASSERT_TRUE(watch.until(partial, 10s).second) << "no partial present after the zoom";
}

}  // namespace
}  // namespace orvane::e2e
