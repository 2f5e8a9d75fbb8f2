// The desktop scale read from what an X11 desktop sets (GDK_SCALE, QT_SCALE_FACTOR, Xft.dpi) and
// the first placement of a window that must fit a work area.
#include <gtest/gtest.h>

#include "shell/desktop_scale.hpp"

namespace orvane::shell {
namespace {

// Each row pairs one set of desktop settings with the exact scale expected from it: the loop
// copies the row into a fresh DesktopScaleSources, passes that to desktop_scale and prints `what`
// if the result differs. The placement table below works the same way with place_window, but also
// checks rules that hold for every row.
struct ScaleCase {
  const char* what;
  // nullopt stands for no resource text at all, which is a different input from text that lacks an
  // Xft.dpi entry; the table expects 1 for both.
  std::optional<std::string_view> resources;
  // Null means the variable is not set, while "" is set but empty. Both must fall through to the
  // next source: with "" and 144 dpi the result is 144 / 96 = 1.5.
  const char* gdk_scale;
  const char* qt_scale_factor;
  float expected;
};

TEST(DesktopScale, TakesGdkScaleThenQtScaleFactorThenXftDpiInQuarterSteps) {
  const ScaleCase cases[] = {
      {"nothing set", std::nullopt, nullptr, nullptr, 1.0f},
      {"96 dpi", "Xft.dpi:\t96\n", nullptr, nullptr, 1.0f},
      {"144 dpi", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", nullptr, nullptr, 1.5f},
      {"192 dpi, as xrdb writes it", "Xft.dpi:\t192\n", nullptr, nullptr, 2.0f},
      {"spaces, no final line break", "  Xft.dpi :  120", nullptr, nullptr, 1.25f},
      {"the last entry wins", "Xft.dpi:\t96\nXft.dpi:\t192\n", nullptr, nullptr, 2.0f},
      {"100 dpi is not a blurry 1.04", "Xft.dpi:\t100\n", nullptr, nullptr, 1.0f},
      {"another resource only", "Xcursor.size:\t48\n", nullptr, nullptr, 1.0f},
      {"a dpi that is no number", "Xft.dpi:\tlarge\n", nullptr, nullptr, 1.0f},
      {"a negative dpi", "Xft.dpi:\t-192\n", nullptr, nullptr, 1.0f},
      {"below 96 dpi stays 1", "Xft.dpi:\t72\n", nullptr, nullptr, 1.0f},
      {"beyond the bound", "Xft.dpi:\t2000\n", nullptr, nullptr, MAX_DESKTOP_SCALE},
      {"GDK_SCALE with the dpi GNOME sets beside it", "Xft.dpi:\t192\n", "2", nullptr, 2.0f},
      {"GDK_SCALE over Xft.dpi", "Xft.dpi:\t144\n", "1", nullptr, 1.0f},
      {"GDK_SCALE over QT_SCALE_FACTOR", std::nullopt, "2", "1.5", 2.0f},
      {"QT_SCALE_FACTOR over Xft.dpi", "Xft.dpi:\t192\n", nullptr, "1.5", 1.5f},
      {"an empty GDK_SCALE is unset", "Xft.dpi:\t144\n", "", nullptr, 1.5f},
      {"GDK_SCALE that is no number", std::nullopt, "two", "1.75", 1.75f},
      {"GDK_SCALE of zero", std::nullopt, "0", nullptr, 1.0f},
  };
  for (const ScaleCase& c : cases) {
    DesktopScaleSources sources;
    sources.resources = c.resources;
    sources.gdk_scale = c.gdk_scale;
    sources.qt_scale_factor = c.qt_scale_factor;
    // Exact float comparison works because quarter steps have exact binary values: 100 dpi gives
    // 100 / 96 = 1.04, which must come out as 1.0 itself.
    EXPECT_EQ(desktop_scale(sources), c.expected) << c.what;
  }
}

struct PlacementCase {
  const char* what;
  int wanted_width, wanted_height;
  // x, y, width and height; the origin need not be 0, and a zero size stands for an unknown work
  // area.
  UnitRect work;
  FrameBorders frame;
  int system_x, system_y;
  WindowPlacement expected;
};

// In the 150 % row the borders leave 1040 - 45 - 11 = 984 for the height, so the width is 1650 *
// 984 / 1140 = 1424, rounded down. Centring gives x = 11 + (1898 - 1424) / 2 = 248.
TEST(WindowPlacement, KeepsTheWantedSizeThatFitsElseTheLargestOfItsAspectCentred) {
  // A table of cases laid out by hand, one case a line or two.
  // clang-format off
  const PlacementCase cases[] = {
      {"fits, where the system put it", 1100, 760, {0, 0, 1920, 1040}, {30, 8, 8, 8}, 410, 160,
       {1100, 760, std::nullopt, std::nullopt}},
      // 150 % of 1100 x 760 points on a 1920 x 1080 screen with a 40-pixel task bar.
      {"too tall at 150 %", 1650, 1140, {0, 0, 1920, 1040}, {45, 11, 11, 11}, 135, -30,
       {1424, 984, 248, 45}},
      // 200 % of 1100 x 760 points on 1600 x 1000 (positions and sizes in pixels).
      {"too wide and tall at 200 %", 2200, 1520, {0, 0, 1600, 960}, {0, 0, 0, 0}, -300, -260,
       {1389, 960, 105, 0}},
      {"too wide only", 1650, 400, {0, 0, 1280, 1024}, {}, -185, 312, {1280, 310, 0, 357}},
      {"fits but the system put it under a top bar", 1100, 760, {0, 40, 1920, 1040},
       {30, 8, 8, 8}, 410, 4, {1100, 760, 410, 191}},
      {"a work area on a second monitor", 2200, 1520, {1920, 0, 1600, 1000}, {}, 1620, -260,
       {1447, 1000, 1996, 0}},
      {"no work area known", 1650, 1140, {0, 0, 0, 0}, {}, 0, 0,
       {1650, 1140, std::nullopt, std::nullopt}},
      {"a frame larger than the work area", 1100, 760, {0, 0, 40, 40}, {30, 30, 30, 30}, 0, 0,
       {1100, 760, std::nullopt, std::nullopt}},
  };
  // clang-format on
  for (const PlacementCase& c : cases) {
    const WindowPlacement got =
        place_window(c.wanted_width, c.wanted_height, c.work, c.frame, c.system_x, c.system_y);
    EXPECT_EQ(got.width, c.expected.width) << c.what;
    EXPECT_EQ(got.height, c.expected.height) << c.what;
    // The optionals are compared whole: nullopt means the system's position stays, so returning
    // that same position as a number would fail the row.
    EXPECT_EQ(got.x, c.expected.x) << c.what;
    EXPECT_EQ(got.y, c.expected.y) << c.what;
    // Rows without a position are skipped, since a frame larger than the work area could not meet
    // these bounds.
    if (got.x && got.y) {
      // The frame lies inside the work area.
      EXPECT_GE(*got.x - c.frame.left, c.work.x) << c.what;
      EXPECT_GE(*got.y - c.frame.top, c.work.y) << c.what;
      EXPECT_LE(*got.x + got.width + c.frame.right, c.work.x + c.work.w) << c.what;
      // Touching the edge is allowed: the 150 % row ends at 45 + 984 + 11 = 1040, exactly the work
      // area's height.
      EXPECT_LE(*got.y + got.height + c.frame.bottom, c.work.y + c.work.h) << c.what;
    }
    // Same aspect, to the unit.
    EXPECT_LE(std::abs(got.width * c.wanted_height - got.height * c.wanted_width),
              std::max(c.wanted_width, c.wanted_height))
        << c.what;
  }
}

}  // namespace
}  // namespace orvane::shell
