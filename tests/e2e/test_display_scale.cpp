// The window at the scale the X11 desktop sets (Xft.dpi in the root window's RESOURCE_MANAGER,
// GDK_SCALE, QT_SCALE_FACTOR): its client area is 1100 x 760 points at that scale, or the largest
// of that aspect the screen holds, inside the screen; its text is drawn at the scale.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <thread>

#include "support_x11.hpp"

namespace orvane::e2e {
namespace {

const std::filesystem::path kViewer = std::filesystem::path(ORVANE_BIN_DIR) / "orvane";

struct ScaleCase {
  const char* name;
  int screen_width, screen_height;
  std::optional<int> xft_dpi;  // the root window's Xft.dpi resource, when set
  std::map<std::string, std::optional<std::string>> env;
  float scale;
  int client_width, client_height;  // expected, in pixels
};

// The status line's text (bright on the dark panel): its ink box in the bottom rows.
struct Ink {
  int width = 0;
  int height = 0;
  int pixels = 0;
};

Ink status_ink(const Screenshot& shot, float scale) {
  int min_x = shot.width, max_x = -1, min_y = shot.height, max_y = -1, pixels = 0;
  const int top = std::max(0, shot.height - static_cast<int>(40 * scale));
  for (int y = top; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgba p = shot.at(x, y);
      if (p.r < 150 || p.g < 150 || p.b < 150) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
      ++pixels;
    }
  }
  if (max_x < 0) return {};
  return Ink{max_x - min_x + 1, max_y - min_y + 1, pixels};
}

void set_root_resources(Display* display, const std::string& text) {
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(display, False);
}

TEST(DesktopScale, WindowIsElevenHundredBySevenSixtyPointsInsideTheScreenWithTextAtTheScale) {
  ASSERT_TRUE(std::filesystem::exists(kViewer)) << kViewer;
  const std::vector<ScaleCase> cases = {
      // The first case is the reference the text sizes of the others are measured against.
      {"100 %", 1920, 1080, std::nullopt, {}, 1.0f, 1100, 760},
      {"Xft.dpi 144 on a large screen", 2560, 1600, 144, {}, 1.5f, 1650, 1140},
      // 1650 x 1140 does not fit 1080 rows: the largest of its aspect that does.
      {"Xft.dpi 144 on 1920 x 1080", 1920, 1080, 144, {}, 1.5f, 1563, 1080},
      {"QT_SCALE_FACTOR 1.5 on 1920 x 1080", 1920, 1080, std::nullopt,
       {{"QT_SCALE_FACTOR", "1.5"}}, 1.5f, 1563, 1080},
      {"Xft.dpi 192 and GDK_SCALE 2 on a large screen", 2560, 1600, 192, {{"GDK_SCALE", "2"}},
       2.0f, 2200, 1520},
      {"Xft.dpi 192 on 1600 x 1000", 1600, 1000, 192, {}, 2.0f, 1447, 1000},
  };
  Ink reference;
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateXServer server(std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height) +
                          "x24");
    ASSERT_FALSE(server.name().empty()) << "no Xvfb";
    X11Session x(server.name());
    ASSERT_TRUE(x.ok());
    if (c.xft_dpi) {
      set_root_resources(x.display(),
                         "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(*c.xft_dpi) + "\n");
    }
    ProgramOptions options;
    options.env = c.env;
    options.env["DISPLAY"] = server.name();
    options.env["LP_NUM_THREADS"] = "2";
    Program viewer(kViewer, options);
    const auto window = x.find_window_by_pid(viewer.pid(), std::chrono::seconds(20));
    ASSERT_TRUE(window) << viewer.stderr_text();

    // The first frames with the status line's glyphs, then nothing changes.
    Screenshot shot;
    Ink ink;
    for (int i = 0; i < 200 && ink.pixels == 0; ++i) {
      std::this_thread::sleep_for(50ms);
      shot = x.screenshot(*window);
      ink = status_ink(shot, c.scale);
    }
    std::this_thread::sleep_for(500ms);
    shot = x.screenshot(*window);
    ink = status_ink(shot, c.scale);

    const auto [width, height] = x.client_size(*window);
    EXPECT_EQ(width, c.client_width);
    EXPECT_EQ(height, c.client_height);
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(x.display(), *window, DefaultRootWindow(x.display()), 0, 0, &left, &top,
                          &child);
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(left + width, c.screen_width);
    EXPECT_LE(top + height, c.screen_height);
    std::printf("[ measured ] %s: client %d x %d at (%d, %d) on %d x %d; status text %d x %d\n",
                c.name, width, height, left, top, c.screen_width, c.screen_height, ink.width,
                ink.height);

    ASSERT_GT(ink.pixels, 0) << "no status line text";
    if (c.scale == 1.0f) {
      reference = ink;
    } else {
      ASSERT_GT(reference.pixels, 0);
      // The same text at the scale, within the rounding of glyph sizes and advances to whole
      // pixels (at 100 % each advance is rounded up by a larger share of itself).
      EXPECT_NEAR(static_cast<float>(ink.width) / static_cast<float>(reference.width), c.scale,
                  0.1f * c.scale);
      EXPECT_NEAR(static_cast<float>(ink.height) / static_cast<float>(reference.height), c.scale,
                  0.1f * c.scale);
    }
    x.close_window(*window);
    const auto status = viewer.wait_exit(10s);
    EXPECT_EQ(status, 0) << viewer.stderr_text();
  }
}

}  // namespace
}  // namespace orvane::e2e
