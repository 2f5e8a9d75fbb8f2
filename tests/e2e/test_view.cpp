// The real viewer under a private Xvfb: the open prompt, a folder of solid-colour PNGs fitted and
// centred, stepping by keys and by the edge arrows, wheel zoom about the pointer, dragging,
// transparent edges without dark fringes, idleness with a still picture, and an XDND drop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "common/build_paths.hpp"
#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"
#include "main/texts.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using test_support::TempFolder;

// A picture as straight-alpha RGBA8, written as an 8-bit RGBA PNG with libspng.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  Picture(uint32_t w, uint32_t h, Rgba fill) : width(w), height(h), rgba(size_t{w} * h * 4) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) set(x, y, fill);
    }
  }
  void set(uint32_t x, uint32_t y, Rgba c) {
    uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
  void write(const std::filesystem::path& path) const {
    ASSERT_TRUE(test_support::write_png(path, width, height, rgba));
  }
};

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  double cx() const { return (x0 + x1 + 1) / 2.0; }
  double cy() const { return (y0 + y1 + 1) / 2.0; }
};

// The viewer's central view area in window pixels: inside the separator lines of the top and
// bottom panels, less the central panel's 8-point margin (scale 1 under Xvfb).
struct ViewArea {
  double x0, y0, x1, y1;
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

std::optional<ViewArea> view_area_of(const Screenshot& shot) {
  const Rgba background = shot.at(2, shot.height / 2);
  int first = -1;
  int last = -1;
  for (int y = 0; y < shot.height; ++y) {
    if (!(shot.at(2, y) == background)) {
      if (first < 0) first = y;
      last = y;
    }
  }
  if (first < 0 || last <= first) return std::nullopt;
  return ViewArea{8.0, first + 1.0 + 8.0, shot.width - 8.0, last - 8.0};
}

// Bounding box of the matching pixels inside the view area (the toolbar and status texts are
// white too).
Box box_of(const Screenshot& shot, const std::function<bool(Rgba)>& match) {
  Box b{shot.width, shot.height, -1, -1};
  const auto area = view_area_of(shot);
  if (!area) return b;
  for (int y = static_cast<int>(area->y0); y < static_cast<int>(area->y1); ++y) {
    for (int x = static_cast<int>(area->x0); x < static_cast<int>(area->x1); ++x) {
      if (!match(shot.at(x, y))) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

auto exactly(Rgba c) {
  return [c](Rgba p) { return p.r == c.r && p.g == c.g && p.b == c.b; };
}

class Viewer : public ViewerProcess {
 public:
  explicit Viewer(std::vector<std::string> args = {},
                  const std::map<std::string, std::optional<std::string>>& env = {})
      : ViewerProcess(test_support::bin_dir() / "orvane", std::move(args), "1280x1024x24", env) {}

  // Screenshots until the predicate holds; the last one either way.
  Screenshot wait_for(const std::function<bool(const Screenshot&)>& pred,
                      std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Screenshot s = shot();
    while (!pred(s) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(30ms);
      s = shot();
    }
    if (!pred(s)) {
      const auto name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      s.save_png(std::filesystem::temp_directory_path() /
                 (std::string("orvane-e2e-") + name + ".png"));
    }
    return s;
  }

  // Screenshots until three in a row, 60 ms apart, are the same, taken once the viewer's CPU
  // time has stopped growing: the picture can be on screen before its folder's listing arrives
  // and the status line fills in, and on a busy machine (or with few renderer threads) that
  // next frame can come later than any fixed pause.
  Screenshot wait_until_still(std::chrono::milliseconds timeout = 10s) {
    program_->wait_until_cpu_quiet(300ms, timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Screenshot last = shot();
    int same = 0;
    while (same < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(60ms);
      Screenshot next = shot();
      same = next.pixels == last.pixels ? same + 1 : 0;
      last = std::move(next);
    }
    return last;
  }

  void button_down(int x, int y) {
    session_->move_pointer(window_, x, y);
    XTestFakeButtonEvent(session_->display(), 1, True, CurrentTime);
    session_->sync();
  }
  void button_up() {
    XTestFakeButtonEvent(session_->display(), 1, False, CurrentTime);
    session_->sync();
  }
};

constexpr Rgba RED{220, 30, 40, 255};
constexpr Rgba GREEN{20, 200, 60, 255};
constexpr Rgba BLUE{30, 60, 230, 255};

// a.png 400 x 300 red, b10.png 2000 x 1000 green, b9.png 50 x 50 blue: natural order a, b9, b10.
void write_three(const std::filesystem::path& folder) {
  Picture(400, 300, RED).write(folder / "a.png");
  Picture(2000, 1000, GREEN).write(folder / "b10.png");
  Picture(50, 50, BLUE).write(folder / "b9.png");
}

// Fitted size of a picture in the view area (zoom capped at 1).
std::pair<double, double> fitted(const ViewArea& area, double w, double h) {
  const double zoom = std::max(0.01, std::min({1.0, area.width() / w, area.height() / h}));
  return {w * zoom, h * zoom};
}

void expect_fitted_and_centred(const Screenshot& shot, Rgba colour, double w, double h,
                               const char* what) {
  const auto area = view_area_of(shot);
  ASSERT_TRUE(area.has_value()) << what;
  const Box b = box_of(shot, exactly(colour));
  ASSERT_FALSE(b.empty()) << what;
  const auto [fw, fh] = fitted(*area, w, h);
  EXPECT_NEAR(b.width(), fw, 1.5) << what;
  EXPECT_NEAR(b.height(), fh, 1.5) << what;
  EXPECT_NEAR(b.cx(), area->cx(), 1.0) << what;
  EXPECT_NEAR(b.cy(), area->cy(), 1.0) << what;
}

bool shows(const Screenshot& s, Rgba colour) { return !box_of(s, exactly(colour)).empty(); }

TEST(ViewE2E, WithoutAPathShowsThePromptCentredInGreyAndNoArrows) {
  Viewer viewer;
  ASSERT_TRUE(viewer.ok());
  EXPECT_EQ(viewer.x().title(viewer.window()), "Orvane");
  EXPECT_EQ(viewer.x().client_size(viewer.window()), std::make_pair(1100, 760));
  const Rgba grey{220, 220, 220, 255};
  const Screenshot s = viewer.wait_for([&](const Screenshot& shot) {
    const Box b = box_of(shot, exactly(grey));
    return !b.empty() && b.height() < 30;
  });
  const auto area = view_area_of(s);
  ASSERT_TRUE(area.has_value());
  const Box text = box_of(s, exactly(grey));
  ASSERT_FALSE(text.empty());
  EXPECT_NEAR(text.cx(), area->cx(), 4.0);  // glyph ink inside the advance box
  EXPECT_NEAR(text.cy(), area->cy(), 4.0);  // glyph ink is not the line box
  EXPECT_GT(text.width(), 100) << "seven 20-point CJK glyphs";
  EXPECT_LT(text.height(), 30);
  // No arrow: the left and right arrow spots are panel background.
  const Rgba background = s.at(static_cast<int>(area->x0) + 2, static_cast<int>(area->y0) + 2);
  for (double x : {area->x0 + 28, area->x1 - 28}) {
    EXPECT_EQ(s.at(static_cast<int>(x), static_cast<int>(area->cy())), background);
  }
}

TEST(ViewE2E, AFolderShowsItsFirstPictureFittedAndStepsInNaturalOrderWithWrapAround) {
  TempFolder folder;
  write_three(folder.path());
  Viewer viewer({folder.path().string()});
  ASSERT_TRUE(viewer.ok());
  Screenshot s = viewer.wait_for([](const Screenshot& shot) { return shows(shot, RED); });
  expect_fitted_and_centred(s, RED, 400, 300, "a.png at 1:1");
  const auto area = view_area_of(s);
  ASSERT_TRUE(area.has_value());

  struct Step {
    std::function<void()> act;
    Rgba colour;
    double w, h;
    const char* what;
  };
  const int mid = static_cast<int>(area->cy());
  const std::vector<Step> steps = {
      {[&] { viewer.key(XK_Right); }, BLUE, 50, 50, "Right: b9"},
      {[&] { viewer.key(XK_Right); }, GREEN, 2000, 1000, "Right: b10, shrunk to fit"},
      {[&] { viewer.key(XK_Right); }, RED, 400, 300, "Right wraps to a"},
      {[&] { viewer.key(XK_Left); }, GREEN, 2000, 1000, "Left wraps to b10"},
      {[&] { viewer.x().click(viewer.window(), static_cast<int>(area->x1 - 28), mid); }, RED, 400,
       300, "right arrow wraps to a"},
      {[&] { viewer.x().click(viewer.window(), static_cast<int>(area->x0 + 28), mid); }, GREEN,
       2000, 1000, "left arrow wraps to b10"},
      // Two clicks on one arrow within the double-click time (SDL's 500 ms under X11) are one
      // double-click, which steps once: this one comes later.
      {[&] {
         std::this_thread::sleep_for(600ms);
         viewer.x().click(viewer.window(), static_cast<int>(area->x0 + 28), mid);
       },
       BLUE, 50, 50, "left arrow again: b9"},
  };
  for (const Step& step : steps) {
    step.act();
    s = viewer.wait_for([&](const Screenshot& shot) { return shows(shot, step.colour); });
    expect_fitted_and_centred(s, step.colour, step.w, step.h, step.what);
  }
  // The arrows are painted in their not-hovered colour over the panel fill (pointer elsewhere now).
  viewer.x().move_pointer(viewer.window(), static_cast<int>(area->cx()), 5);
  s = viewer.wait_for([&](const Screenshot& shot) {
    return shot.at(static_cast<int>(area->x1 - 28), mid).r < 200;
  });
  const Rgba fill = s.at(static_cast<int>(area->x0) + 2, static_cast<int>(area->y0) + 2);
  const Rgba idle = s.at(static_cast<int>(area->x1 - 28), mid);
  EXPECT_NEAR(idle.r, 159 + fill.r * (255 - 89) / 255.0, 1.5);
  viewer.x().move_pointer(viewer.window(), static_cast<int>(area->x1 - 28), mid);
  s = viewer.wait_for([&](const Screenshot& shot) {
    return shot.at(static_cast<int>(area->x1 - 28), mid).r > 200;
  });
  EXPECT_NEAR(s.at(static_cast<int>(area->x1 - 28), mid).r, 231 + fill.r * (255 - 204) / 255.0, 1.5)
      << "hovered";
}

// The picture shows at 100 % (one device pixel per picture pixel) at any desktop scale; the wheel
// and the drag act about the pointer and by its movement, which the pointer's device pixels give.
void wheel_zooms_about_the_pointer_and_drag_moves_by_it(
    const std::map<std::string, std::optional<std::string>>& env) {
  TempFolder folder;
  // 400 x 300 white with a black 4 x 4 mark at (100, 60).
  Picture marked(400, 300, Rgba{255, 255, 255, 255});
  for (uint32_t y = 60; y < 64; ++y) {
    for (uint32_t x = 100; x < 104; ++x) marked.set(x, y, Rgba{0, 0, 0, 255});
  }
  marked.write(folder.path() / "marked.png");
  Viewer viewer({(folder.path() / "marked.png").string()}, env);
  ASSERT_TRUE(viewer.ok());
  const Rgba white{255, 255, 255, 255};
  Screenshot s = viewer.wait_for([&](const Screenshot& shot) { return shows(shot, white); });
  s = viewer.wait_until_still();
  const Box picture = box_of(s, exactly(white));
  const Box mark = box_of(s, exactly(Rgba{0, 0, 0, 255}));
  ASSERT_EQ(picture.width(), 400);
  ASSERT_EQ(mark.width(), 4);
  const int px = static_cast<int>(mark.cx());
  const int py = static_cast<int>(mark.cy());

  viewer.x().wheel(viewer.window(), px, py, 3);  // 3 notches: zoom e^0.24
  s = viewer.wait_for([&](const Screenshot& shot) {
    return box_of(shot, exactly(white)).width() > picture.width() + 100;
  });
  const Box zoomed = box_of(s, exactly(white));
  EXPECT_NEAR(zoomed.width(), 400 * std::exp(0.24), 3.0);
  const Box zoomed_mark = box_of(s, exactly(Rgba{0, 0, 0, 255}));
  EXPECT_NEAR(zoomed_mark.cx(), mark.cx(), 1.5) << "the mark stays under the pointer";
  EXPECT_NEAR(zoomed_mark.cy(), mark.cy(), 1.5);

  // Drag from the picture's middle by (+37, -23) in a few moves.
  const int sx = static_cast<int>(zoomed.cx());
  const int sy = static_cast<int>(zoomed.cy());
  viewer.button_down(sx, sy);
  std::this_thread::sleep_for(50ms);
  for (int i = 1; i <= 4; ++i) {
    viewer.x().move_pointer(viewer.window(), sx + 37 * i / 4, sy - 23 * i / 4);
    std::this_thread::sleep_for(30ms);
  }
  viewer.button_up();
  s = viewer.wait_for(
      [&](const Screenshot& shot) { return box_of(shot, exactly(white)).x0 == zoomed.x0 + 37; });
  const Box dragged = box_of(s, exactly(white));
  EXPECT_EQ(dragged.x0, zoomed.x0 + 37);
  EXPECT_EQ(dragged.y0, zoomed.y0 - 23);
  EXPECT_EQ(dragged.width(), zoomed.width());
}

TEST(ViewE2E, WheelZoomsAboutThePointerAndDragMovesByThePointerMovement) {
  wheel_zooms_about_the_pointer_and_drag_moves_by_it({});
}

TEST(ViewE2E, AtTwiceTheDesktopScaleWheelAndDragKeepTheirGeometryAndTheZoomItsDevicePixels) {
  wheel_zooms_about_the_pointer_and_drag_moves_by_it({{"GDK_SCALE", "2"}});
}

TEST(ViewE2E, TransparentEdgesShowNoDarkFringeWhenScaled) {
  TempFolder folder;
  // The same opaque white rectangle on transparent black (a) and transparent white (b):
  // with premultiplied filtering the colour of fully transparent pixels contributes nothing, so
  // both must look the same when magnified.
  for (const auto& [name, clear] :
       {std::pair{"a.png", Rgba{0, 0, 0, 0}}, std::pair{"b.png", Rgba{255, 255, 255, 0}}}) {
    Picture p(40, 30, clear);
    for (uint32_t y = 10; y < 20; ++y) {
      for (uint32_t x = 10; x < 30; ++x) p.set(x, y, Rgba{255, 255, 255, 255});
    }
    p.write(folder.path() / name);
  }
  Viewer viewer({(folder.path() / "a.png").string()});
  ASSERT_TRUE(viewer.ok());
  const Rgba white{255, 255, 255, 255};
  auto magnified = [&]() {
    Screenshot s = viewer.wait_for([&](const Screenshot& shot) { return shows(shot, white); });
    // 1.2^8 = 4.3. Presses within one frame make one step, so each press waits until the step
    // before it is seen on screen.
    for (int i = 0; i < 8; ++i) {
      const int width = box_of(s, exactly(white)).width();
      viewer.key(XK_KP_Add);
      s = viewer.wait_for(
          [&](const Screenshot& shot) { return box_of(shot, exactly(white)).width() > width; });
    }
    EXPECT_GT(box_of(s, exactly(white)).width(), 75);
    return s;
  };
  const Screenshot a = magnified();
  viewer.key(XK_Right);
  // The next picture arrives fitted (1:1), before it is magnified too.
  viewer.wait_for([&](const Screenshot& shot) {
    const Box b = box_of(shot, exactly(white));
    return !b.empty() && b.width() < 30;
  });
  const Screenshot b = magnified();
  const Box core = box_of(a, exactly(white));
  ASSERT_FALSE(core.empty());
  int compared = 0;
  int darker = 0;
  for (int y = core.y0 - 12; y <= core.y1 + 12; ++y) {
    for (int x = core.x0 - 12; x <= core.x1 + 12; ++x) {
      ++compared;
      if (a.at(x, y).r + 2 < b.at(x, y).r) ++darker;
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(darker, 0) << "pixels at the edge darker over transparent black";
}

TEST(ViewE2E, AStillPictureLeavesTheWindowIdle) {
  TempFolder folder;
  write_three(folder.path());
  Viewer viewer({(folder.path() / "a.png").string()});
  ASSERT_TRUE(viewer.ok());
  viewer.wait_for([](const Screenshot& shot) { return shows(shot, RED); });
  // Measured from when its start-up work was seen to end, not after a fixed pause.
  ASSERT_TRUE(viewer.program().wait_until_cpu_quiet()) << "the viewer never went idle";
  const auto before = viewer.program().cpu_time();
  std::this_thread::sleep_for(2s);
  const auto used = viewer.program().cpu_time() - before;
  EXPECT_LT(used.count(), 0.05) << "CPU seconds in 2 s of idleness";
}

TEST(ViewE2E, APictureDroppedOntoTheWindowOpens) {
  TempFolder folder;
  write_three(folder.path());
  Viewer viewer;
  ASSERT_TRUE(viewer.ok());
  viewer.wait_for([](const Screenshot& shot) { return shows(shot, Rgba{220, 220, 220, 255}); });
  ASSERT_TRUE(
      viewer.x().drop_files(viewer.window(), {folder.path() / "b9.png", folder.path() / "a.png"}));
  const Screenshot s = viewer.wait_for([](const Screenshot& shot) { return shows(shot, BLUE); });
  expect_fitted_and_centred(s, BLUE, 50, 50, "the first dropped file");
}

TEST(ViewE2E, ClosingTheWindowEndsWithStatusZero) {
  Viewer viewer;
  ASSERT_TRUE(viewer.ok());
  viewer.x().close_window(viewer.window());
  EXPECT_EQ(viewer.program().wait_exit(10s), 0);
  EXPECT_EQ(viewer.program().stderr_text(), "");
  EXPECT_EQ(viewer.program().stdout_text(), "");
}

TEST(ViewE2E, OnlyTheFirstArgumentCountsAndItsBytesPassUnchanged) {
  TempFolder first;
  TempFolder second;
  // A file name that is not UTF-8: the argument reaches the scan as the same bytes.
  Picture(60, 40, RED).write(first.path() / "bad\xFF\xFEname.png");
  Picture(60, 40, GREEN).write(second.path() / "other.png");
  Viewer viewer({(first.path() / "bad\xFF\xFEname.png").string(), second.path().string()});
  ASSERT_TRUE(viewer.ok());
  const Screenshot s = viewer.wait_for([](const Screenshot& shot) { return shows(shot, RED); });
  expect_fitted_and_centred(s, RED, 60, 40, "the first argument's picture");
  EXPECT_FALSE(shows(s, GREEN));
}

TEST(ViewE2E, TheWindowCarriesThe512PixelIcon) {
  Viewer viewer;
  ASSERT_TRUE(viewer.ok());
  Display* d = viewer.x().display();
  const Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
  // The icon is set once the first frame is on screen and the window has nothing to draw; poll
  // for it.
  std::vector<unsigned long> header;
  unsigned long after = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (header.empty() && std::chrono::steady_clock::now() < deadline) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, viewer.window(), icon, 0, 2, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 2) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      header = {values[0], values[1]};
    }
    if (data != nullptr) XFree(data);
    if (header.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0], 512u);
  EXPECT_EQ(header[1], 512u);
  EXPECT_EQ(after, 512u * 512u * 4u) << "one 512 x 512 image of 32-bit values follows";
}

TEST(ViewE2E, WithoutAWindowSystemItFailsWithStatusOne) {
  ProgramOptions options;
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  Program program(test_support::bin_dir() / "orvane", options);
  EXPECT_EQ(program.wait_exit(20s), 1);
  const std::string error = program.stderr_text();
  EXPECT_EQ(error.rfind(app::TEXT_ERROR_PREFIX, 0), 0u) << error;
  EXPECT_EQ(error.back(), '\n');
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_EQ(program.stdout_text(), "");
}

}  // namespace
}  // namespace orvane::e2e
