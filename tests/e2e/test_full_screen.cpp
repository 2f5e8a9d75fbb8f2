// The real viewer under a private Xvfb, with no window manager and under openbox: F11 and a
// double-click on the picture toggle full screen, which covers the monitor and refits a fitted
// picture, keeps the toolbar, the status line and the arrows, and Escape gives the window back
// its size and place; Home, End, Space, Backspace and the Page keys land on the expected picture
// of a folder of five, wrapping as the arrows do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "common/build_paths.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using test_support::TempFolder;
using Geometry = X11Session::Geometry;

// Fixtures: solid-colour PNGs written by the test (write_solid_png).
void write_solid(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba colour) {
  ASSERT_TRUE(write_solid_png(path, w, h, colour)) << path;
}

bool same_colour(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  double cx() const { return (x0 + x1 + 1) / 2.0; }
};

Box box_of(const Screenshot& shot, Rgba colour) {
  Box b;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!same_colour(shot.at(x, y), colour)) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

size_t distinct_colours(const Screenshot& shot, int y0, int y1) {
  std::set<uint32_t> colours;
  for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgba p = shot.at(x, y);
      colours.insert(uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
    }
  }
  return colours.size();
}

constexpr const char* kScreen = "1440x900x24";
constexpr Geometry kMonitor{0, 0, 1440, 900};
// The central panel keeps 8 points of margin on each side (scale 1 under Xvfb).
constexpr int kMargin = 8;

constexpr Rgba GREEN{20, 200, 60, 255};
constexpr Rgba BLUE{30, 60, 230, 255};

// One viewer, with or without a window manager.
class FullScreen : public ::testing::TestWithParam<bool> {
 protected:
  void start(std::vector<std::string> args) {
    if (GetParam()) {
      viewer = std::make_unique<ViewerProcess>(ViewerProcess::UnderWindowManager{}, std::move(args),
                                               kScreen);
      if (viewer->window_manager_missing()) {
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
      }
    } else {
      viewer = std::make_unique<ViewerProcess>(std::move(args), kScreen);
    }
    ASSERT_TRUE(viewer->ok()) << "no viewer window";
  }
  // Two pictures twice as wide as high and larger than the monitor (fitted, their width follows
  // the window's), a.png green and b.png blue; the viewer opens a.png. A skip or a failed start
  // returns from here only, so the tests check for both before going on.
  void start_on_two_wide_pictures() {
    write_solid(folder / "a.png", 3000, 1500, GREEN);
    write_solid(folder / "b.png", 3000, 1500, BLUE);
    start({(folder / "a.png").string()});
  }

  X11Session& x() { return viewer->x(); }
  Geometry geometry() { return x().geometry(viewer->window()); }

  // Screenshots until the predicate holds; the last one either way.
  Screenshot wait_for(const std::function<bool(const Screenshot&)>& pred,
                      std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Screenshot s = viewer->shot();
    while (!pred(s) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(30ms);
      s = viewer->shot();
    }
    return s;
  }
  bool wait_for_geometry(const Geometry& wanted, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (geometry() != wanted) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(30ms);
    }
    return true;
  }
  // Screenshots until the picture of this colour is drawn fitted to the window's view width (a
  // picture twice as wide as high, so its width is what limits it) and centred.
  Screenshot wait_until_fitted(Rgba colour) {
    return wait_for([&](const Screenshot& s) {
      const Box b = box_of(s, colour);
      return !b.empty() && std::abs(b.width() - (s.width - 2 * kMargin)) <= 1 &&
             std::abs(b.height() * 2 - b.width()) <= 3 && std::abs(b.cx() - s.width / 2.0) <= 1.0;
    });
  }
  void expect_fitted(const Screenshot& s, Rgba colour, const char* what) {
    const Box b = box_of(s, colour);
    ASSERT_FALSE(b.empty()) << what;
    EXPECT_NEAR(b.width(), s.width - 2 * kMargin, 1.0) << what;
    EXPECT_NEAR(b.height(), b.width() / 2.0, 1.5) << what;
    EXPECT_NEAR(b.cx(), s.width / 2.0, 1.0) << what;
  }
  // Toolbar and status line are drawn (text and buttons, not a flat fill), and the right arrow is
  // painted over the picture at the right edge of the view.
  void expect_panels_and_arrows(const Screenshot& s, const Box& picture, Rgba colour,
                                const char* what) {
    EXPECT_GT(distinct_colours(s, 0, picture.y0 - 1), 20u) << what << ": toolbar";
    EXPECT_GT(distinct_colours(s, s.height - 16, s.height), 10u) << what << ": status line";
    const int arrow_x = s.width - kMargin - 28;
    const int mid = (picture.y0 + picture.y1) / 2;
    EXPECT_FALSE(same_colour(s.at(arrow_x, mid), colour)) << what << ": right arrow";
    EXPECT_TRUE(same_colour(s.at(s.width / 2, mid), colour)) << what;
  }

  TempFolder folder;  // before the viewer, so that it is removed after the viewer ends
  std::unique_ptr<ViewerProcess> viewer;
};

TEST_P(FullScreen, F11CoversTheMonitorAndRefitsEscapeGivesBackSizeAndPlace) {
  ASSERT_NO_FATAL_FAILURE(start_on_two_wide_pictures());
  if (IsSkipped()) return;
  Screenshot s = wait_until_fitted(GREEN);
  expect_fitted(s, GREEN, "windowed");
  const Geometry before = geometry();
  EXPECT_EQ(before.width, 1100);
  EXPECT_EQ(before.height, 760);
  ASSERT_NE(before, kMonitor);

  viewer->key(XK_F11);
  ASSERT_TRUE(wait_for_geometry(kMonitor)) << "full screen: " << to_string(geometry());
  s = wait_until_fitted(GREEN);
  expect_fitted(s, GREEN, "full screen");
  expect_panels_and_arrows(s, box_of(s, GREEN), GREEN, "full screen");
  ::testing::Test::RecordProperty("windowed", to_string(before));
  ::testing::Test::RecordProperty("full_screen", to_string(geometry()));

  viewer->key(XK_Escape);
  ASSERT_TRUE(wait_for_geometry(before))
      << "after Escape: " << to_string(geometry()) << ", before " << to_string(before);
  s = wait_until_fitted(GREEN);
  expect_fitted(s, GREEN, "after Escape");
  // Escape does nothing else: the same picture, and a second Escape changes nothing.
  viewer->key(XK_Escape);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(geometry(), before);

  // F11 twice: in and out again, by the same key.
  viewer->key(XK_F11);
  ASSERT_TRUE(wait_for_geometry(kMonitor)) << to_string(geometry());
  viewer->key(XK_F11);
  ASSERT_TRUE(wait_for_geometry(before)) << to_string(geometry());
  expect_fitted(wait_until_fitted(GREEN), GREEN, "after F11 twice");
}

TEST_P(FullScreen, ADoubleClickOnThePictureTogglesWithoutPanning) {
  ASSERT_NO_FATAL_FAILURE(start_on_two_wide_pictures());
  if (IsSkipped()) return;
  Screenshot s = wait_until_fitted(GREEN);
  const Geometry before = geometry();
  const Box picture = box_of(s, GREEN);
  // Off centre, so that the window growing under the pointer would drag a pan along with it.
  const int px = picture.x0 + picture.width() / 3;
  const int py = picture.y0 + picture.height() / 3;

  x().double_click(viewer->window(), px, py);
  ASSERT_TRUE(wait_for_geometry(kMonitor)) << "full screen: " << to_string(geometry());
  s = wait_until_fitted(GREEN);
  expect_fitted(s, GREEN, "full screen by a double-click");
  EXPECT_TRUE(
      same_colour(wait_until_fitted(GREEN).at(kMonitor.width / 2, kMonitor.height / 2), GREEN))
      << "still the first picture";

  const Box full = box_of(s, GREEN);
  x().double_click(viewer->window(), full.x0 + full.width() / 3, full.y0 + full.height() / 3);
  ASSERT_TRUE(wait_for_geometry(before))
      << "after the second double-click: " << to_string(geometry());
  s = wait_until_fitted(GREEN);
  expect_fitted(s, GREEN, "windowed again by a double-click");
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FullScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("UnderOpenbox")
                                              : std::string("WithoutWindowManager");
                         });

// At twice the desktop scale the window's pixels are half points: a double-click in the
// picture's lower right, where the pixel's coordinates lie beyond the view's width in points,
// still lands on the picture and toggles full screen.
TEST(FullScreenAtTwiceTheDesktopScale, ADoubleClickInThePicturesLowerRightToggles) {
  TempFolder folder;
  write_solid(folder / "a.png", 3000, 1500, GREEN);
  ViewerProcess viewer(test_support::bin_dir() / "orvane", {(folder / "a.png").string()}, kScreen,
                       {{"GDK_SCALE", "2"}});
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  Screenshot s = viewer.wait_until_unchanged(500ms, 20s);
  const Box picture = box_of(s, GREEN);
  ASSERT_FALSE(picture.empty());
  const int px = picture.x0 + picture.width() * 4 / 5;
  const int py = picture.y0 + picture.height() * 4 / 5;
  ASSERT_GT(px, s.width / 2 + 20) << "the point lies in the window's right half";
  viewer.x().double_click(viewer.window(), px, py);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (viewer.x().geometry(viewer.window()) != kMonitor &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(viewer.x().geometry(viewer.window()), kMonitor)
      << to_string(viewer.x().geometry(viewer.window()));
}

// Five pictures, told apart by their colour.
constexpr Rgba FIVE[5] = {{200, 30, 30, 255},
                          {30, 200, 30, 255},
                          {30, 30, 200, 255},
                          {200, 200, 30, 255},
                          {30, 200, 200, 255}};

TEST(NavigationKeys, LandOnTheExpectedPictureOfAFolderOfFiveWrappingAsTheArrowsDo) {
  TempFolder folder;
  for (int i = 0; i < 5; ++i) {
    write_solid(folder / ("p" + std::to_string(i + 1) + ".png"), 400, 300, FIVE[i]);
  }
  ViewerProcess viewer({folder.path().string()}, kScreen);
  ASSERT_TRUE(viewer.ok());
  const auto shows = [&](int index) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const Screenshot s = viewer.shot();
      if (s.width > 0 && same_colour(s.at(s.width / 2, s.height / 2), FIVE[index])) return true;
      std::this_thread::sleep_for(30ms);
    }
    return false;
  };
  ASSERT_TRUE(shows(0)) << "the folder opens at p1";

  struct Press {
    unsigned long keysym;
    int index;
    const char* what;
  };
  const std::vector<Press> presses = {
      {XK_End, 4, "End: the last"},
      {XK_Home, 0, "Home: the first"},
      {XK_BackSpace, 4, "Backspace from the first wraps to the last"},
      {XK_space, 0, "Space from the last wraps to the first"},
      {XK_Page_Down, 1, "Page Down"},
      {XK_space, 2, "Space"},
      {XK_Page_Up, 1, "Page Up"},
      {XK_BackSpace, 0, "Backspace"},
      {XK_Page_Up, 4, "Page Up from the first wraps to the last"},
      {XK_Page_Down, 0, "Page Down from the last wraps to the first"},
      {XK_End, 4, "End"},
      {XK_End, 4, "End on the last stays"},
  };
  for (const Press& p : presses) {
    viewer.key(p.keysym);
    EXPECT_TRUE(shows(p.index)) << p.what;
  }

  // A double-click on the right arrow is one click on it: one step, and no full screen; with both
  // presses in one frame of the viewer, and with the second press frames after the first.
  const Geometry before = viewer.x().geometry(viewer.window());
  const Screenshot s = viewer.shot();
  int expected = 4;
  for (const auto gap : {0ms, 150ms}) {
    expected = (expected + 1) % 5;
    viewer.x().double_click(viewer.window(), s.width - kMargin - 28, s.height / 2, gap);
    EXPECT_TRUE(shows(expected)) << "a double-click on the right arrow steps once; gap "
                                 << gap.count() << " ms";
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(shows(expected)) << "and not a second time; gap " << gap.count() << " ms";
    EXPECT_EQ(viewer.x().geometry(viewer.window()), before);
  }
}

}  // namespace
}  // namespace orvane::e2e
