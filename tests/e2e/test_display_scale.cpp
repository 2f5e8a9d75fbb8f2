// The window at the scale the desktop sets, on X11 (Xft.dpi in the root window's
// RESOURCE_MANAGER, GDK_SCALE, QT_SCALE_FACTOR) and for the Windows program under Wine (the
// LogPixels of its prefix): its client area is 1100 x 760 points at that scale, or the largest of
// that aspect the screen holds, inside the screen; its text is drawn at the scale; a picture
// smaller than the view shows at 100 %, every picture pixel on one device pixel.
//
// The Wine test needs the cross-built orvane.exe and a Wine prefix (ORVANE_WINDOWS_EXE and
// WINEPREFIX, as scripts/test.sh sets them) and skips without them. It changes the prefix's
// LogPixels for its cases and sets it back to 96 at the end; like every window test it runs alone
// (RUN_SERIAL).
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "common/build_paths.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_pixels.hpp"
#include "e2e/support_x11.hpp"

namespace orvane::e2e {
namespace {

const std::filesystem::path kViewer = test_support::bin_dir() / "orvane";

struct ScaleCase {
  const char* name;
  int screen_width, screen_height;
  std::optional<int> xft_dpi;  // the root window's Xft.dpi resource, when set
  std::map<std::string, std::optional<std::string>> env;
  float scale;
  int client_width, client_height;  // expected, in pixels
  // _NET_WORKAREA as a window manager with a top panel sets it (x, y, width, height)
  std::optional<std::array<long, 4>> work_area = std::nullopt;
  // _NET_FRAME_EXTENTS (left, right, top, bottom) a window manager gives the window on mapping it
  std::optional<std::array<long, 4>> frame = std::nullopt;
};

// A window manager reduced to what placement sees of one: it maps windows after giving them
// _NET_FRAME_EXTENTS (a title bar and borders it would draw) and grants every configure request.
// It does not reparent, so a client's X position is where the frame's corner would be.
class FrameExtentsWindowManager {
 public:
  FrameExtentsWindowManager(const std::string& display_name, std::array<long, 4> extents)
      : extents_(extents) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~FrameExtentsWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  FrameExtentsWindowManager(const FrameExtentsWindowManager&) = delete;
  FrameExtentsWindowManager& operator=(const FrameExtentsWindowManager&) = delete;

 private:
  void run() {
    const Atom extents_atom = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    while (!stop_) {
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapRequest) {
        XChangeProperty(display_, event.xmaprequest.window, extents_atom, XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(extents_.data()),
                        4);
        XMapWindow(display_, event.xmaprequest.window);
      } else if (event.type == ConfigureRequest) {
        grant_configure_request(display_, event.xconfigurerequest);
      }
      XFlush(display_);
    }
  }

  std::array<long, 4> extents_;
  Display* display_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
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

void set_work_area(Display* display, const std::array<long, 4>& area) {
  const Atom atom = XInternAtom(display, "_NET_WORKAREA", False);
  XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(area.data()), 4);
  XSync(display, False);
}

void set_root_resources(Display* display, const std::string& text) {
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(display, False);
}

TEST(DesktopScale, WindowIsElevenHundredBySevenSixtyPointsInsideTheScreenWithTextAtTheScale) {
  ASSERT_TRUE(std::filesystem::exists(kViewer)) << kViewer;
  // Tables of cases laid out by hand, one case a line or two.
  // clang-format off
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
      // Below a top panel: the work area's 1040 rows, not the screen's 1080.
      {"Xft.dpi 144 under a 40-pixel panel", 1920, 1080, 144, {}, 1.5f, 1505, 1040,
       std::array<long, 4>{0, 40, 1920, 1040}},
      // 2200 x 1520 fits the work area, not with the window manager's 74-pixel title bar: the
      // frame it reports once the window is mapped makes the window smaller.
      {"Xft.dpi 192 under a top panel, with a title bar", 2560, 1600, 192, {}, 2.0f, 2130, 1472,
       std::array<long, 4>{0, 54, 2560, 1546}, std::array<long, 4>{0, 0, 74, 0}},
  };
  // clang-format on
  Ink reference;
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateXServer server(std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height) +
                          "x24");
    ASSERT_FALSE(server.name().empty()) << "no Xvfb";
    X11Session x(server.name());
    ASSERT_TRUE(x.ok());
    if (c.work_area) set_work_area(x.display(), *c.work_area);
    std::optional<FrameExtentsWindowManager> manager;
    if (c.frame) manager.emplace(server.name(), *c.frame);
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
    const std::array<long, 4> work =
        c.work_area.value_or(std::array<long, 4>{0, 0, c.screen_width, c.screen_height});
    // The frame's corner, and the frame around the client, inside the work area (without
    // reparenting, the client's X position is the corner's).
    const std::array<long, 4> frame = c.frame.value_or(std::array<long, 4>{0, 0, 0, 0});
    EXPECT_GE(left, work[0]);
    EXPECT_GE(top, work[1]);
    EXPECT_LE(left + frame[0] + width + frame[1], work[0] + work[2]);
    EXPECT_LE(top + frame[2] + height + frame[3], work[1] + work[3]);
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

// Runs a Windows command of the prefix (or wineserver) on a display and waits for its end.
std::optional<int> run_wine_command(const std::string& display, const std::string& program,
                                    std::vector<std::string> args) {
  ProgramOptions options;
  options.args = std::move(args);
  options.env["DISPLAY"] = display;
  options.env["WINEDEBUG"] = "-all";
  Program command(program, options);
  return command.wait_exit(std::chrono::seconds(120));
}

bool set_log_pixels(const std::string& display, int dpi) {
  const auto status =
      run_wine_command(display, "/usr/bin/wine",
                       {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                        "REG_DWORD", "/d", std::to_string(dpi), "/f"});
  return status == 0;
}

// The prefix's wineserver (and every Windows process of it) ends, so that the next case's display
// gets a server and services of its own.
void end_wine(const std::string& display) {
  run_wine_command(display, "/usr/bin/wineserver", {"-k"});
}

struct WineCase {
  int log_pixels;
  int screen_width, screen_height;
  float scale;
};

TEST(WindowsProgramUnderWine, WindowFitsTheScreenAtLogPixels96_144_192WithTextAndPixelsAtTheScale) {
  const std::optional<std::string> exe = windows_exe_with_prefix();
  if (!exe) GTEST_SKIP() << WINDOWS_EXE_MISSING;
  test_support::TempFolder folder;
  const Pixels picture = noise(127, 63, 5);  // odd sides: half a pixel off would show
  const auto path = folder / "noise.png";
  ASSERT_TRUE(write_png(path, picture));

  // Whatever happens, the prefix gets its 96 dpi back.
  struct Restore {
    ~Restore() {
      PrivateXServer server("1024x768x24");
      if (server.name().empty()) return;
      set_log_pixels(server.name(), 96);
      end_wine(server.name());
    }
  } restore;

  // clang-format off
  const std::vector<WineCase> cases = {
      {96, 1920, 1080, 1.0f},   // the reference for the text sizes
      {144, 1920, 1080, 1.5f},  // 1650 x 1140 pixels would not fit
      {192, 1600, 1000, 2.0f},  // nor 2200 x 1520
  };
  // clang-format on
  Ink reference;
  for (const WineCase& c : cases) {
    SCOPED_TRACE("LogPixels " + std::to_string(c.log_pixels));
    PrivateXServer server(std::to_string(c.screen_width) + "x" + std::to_string(c.screen_height) +
                          "x24");
    ASSERT_FALSE(server.name().empty()) << "no Xvfb";
    X11Session x(server.name());
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(set_log_pixels(server.name(), c.log_pixels));
    auto wine = start_under_wine(*exe, server.name(), {path.string()});
    const auto window = x.find_window_by_title("Orvane", WINE_WINDOW_TIMEOUT);
    ASSERT_TRUE(window) << "no Orvane window; stderr: " << wine->stderr_text();

    // The picture at 100 %, pixel for pixel, and the status line's text.
    Screenshot shot;
    bool exact = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exact && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      shot = x.screenshot(*window);
      exact = shot.width > 0 && found_exactly(shot, picture);
    }
    EXPECT_TRUE(exact) << "the picture is not on screen pixel for pixel; best mean difference "
                       << best_mean_error(shot, picture) << "/255";
    std::this_thread::sleep_for(500ms);
    shot = x.screenshot(*window);
    const Ink ink = status_ink(shot, c.scale);

    const auto [width, height] = x.client_size(*window);
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(x.display(), *window, DefaultRootWindow(x.display()), 0, 0, &left, &top,
                          &child);
    std::printf(
        "[ measured ] LogPixels %d: client %d x %d at (%d, %d) on %d x %d; status text "
        "%d x %d\n",
        c.log_pixels, width, height, left, top, c.screen_width, c.screen_height, ink.width,
        ink.height);
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(left + width, c.screen_width);
    EXPECT_LE(top + height, c.screen_height);
    if (c.scale == 1.0f) {
      EXPECT_EQ(width, 1100);
      EXPECT_EQ(height, 760);
    } else {
      // The largest client of the same aspect that the screen holds with the window's frame
      // (a caption and borders of at most 60 points).
      EXPECT_LE(std::abs(width * 760 - height * 1100), 2 * 1100) << width << " x " << height;
      EXPECT_GE(height, c.screen_height - static_cast<int>(60 * c.scale));
      EXPECT_LT(height, static_cast<int>(760 * c.scale));
    }
    ASSERT_GT(ink.pixels, 0) << "no status line text";
    if (c.scale == 1.0f) {
      reference = ink;
    } else if (reference.pixels > 0) {
      EXPECT_NEAR(static_cast<float>(ink.height) / static_cast<float>(reference.height), c.scale,
                  0.1f * c.scale);
    }

    x.close_window(*window);
    const auto status = wine->wait_exit(std::chrono::seconds(30));
    EXPECT_EQ(status, 0) << wine->stderr_text();
    wine.reset();
    end_wine(server.name());
  }
}

}  // namespace
}  // namespace orvane::e2e
