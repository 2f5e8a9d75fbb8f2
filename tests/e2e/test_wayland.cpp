// The viewer in a Wayland session: weston with its x11 backend, nested in an Xvfb of the test's
// own, at output scales 1 and 2. DISPLAY stays set beside WAYLAND_DISPLAY, as in a GNOME session
// with XWayland: the window is drawn by SDL's wayland driver (no X window of the viewer appears),
// fits the output with its title bar, has its toolbar at the output's scale and shows a picture at
// 100 % pixel for pixel in device pixels. Skips when weston is not installed
// (scripts/install-deps.sh installs it).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "common/build_paths.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_pixels.hpp"
#include "e2e/support_x11.hpp"

namespace orvane::e2e {
namespace {

const std::filesystem::path kViewer = test_support::bin_dir() / "orvane";
const std::filesystem::path kWeston = "/usr/bin/weston";
constexpr int OUTPUT_WIDTH = 960;  // points
constexpr int OUTPUT_HEIGHT = 600;
// The viewer's panel fill and its buttons' colour, as the window shows them.
constexpr Rgba PANEL_FILL{15, 15, 15, 255};
constexpr Rgba BUTTON{35, 69, 109, 255};

struct Box {
  int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
  int width() const { return max_x - min_x + 1; }
  int height() const { return max_y - min_y + 1; }
};

// The rows and columns that hold at least `least` pixels of the colour (a window's fill, not the
// odd pixel of a shadow or a panel that happens to match).
Box box_of(const Screenshot& shot, Rgba colour, int least) {
  std::vector<int> rows(static_cast<size_t>(shot.height), 0);
  std::vector<int> columns(static_cast<size_t>(shot.width), 0);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!(shot.at(x, y) == colour)) continue;
      ++rows[static_cast<size_t>(y)];
      ++columns[static_cast<size_t>(x)];
    }
  }
  Box box;
  for (int y = 0; y < shot.height; ++y) {
    if (rows[static_cast<size_t>(y)] < least) continue;
    box.min_y = std::min(box.min_y, y);
    box.max_y = std::max(box.max_y, y);
  }
  for (int x = 0; x < shot.width; ++x) {
    if (columns[static_cast<size_t>(x)] < least) continue;
    box.min_x = std::min(box.min_x, x);
    box.max_x = std::max(box.max_x, x);
  }
  return box;
}

// The tallest vertical run of the colour: a toolbar button's height in device pixels.
int tallest_run(const Screenshot& shot, Rgba colour) {
  int best = 0;
  for (int x = 0; x < shot.width; ++x) {
    int run = 0;
    for (int y = 0; y < shot.height; ++y) {
      run = shot.at(x, y) == colour ? run + 1 : 0;
      best = std::max(best, run);
    }
  }
  return best;
}

struct Measured {
  int button_height = 0;
};

void run_at_scale(int scale, const Pixels& picture, const std::filesystem::path& path,
                  Measured& measured) {
  PrivateXServer server("1920x1200x24");
  ASSERT_FALSE(server.name().empty()) << "no Xvfb";
  X11Session x(server.name());
  ASSERT_TRUE(x.ok());
  test_support::TempFolder runtime;
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  const std::string socket = "orvane-test-wayland";

  ProgramOptions compositor;
  compositor.args = {"--backend=x11-backend.so",
                     "--socket=" + socket,
                     "--width=" + std::to_string(OUTPUT_WIDTH),
                     "--height=" + std::to_string(OUTPUT_HEIGHT),
                     "--scale=" + std::to_string(scale),
                     "--idle-time=0"};
  compositor.env["DISPLAY"] = server.name();
  compositor.env["XDG_RUNTIME_DIR"] = runtime.path().string();
  Program weston(kWeston, compositor);
  const auto output =
      x.find_window_by_title("Weston Compositor - screen0", std::chrono::seconds(30));
  ASSERT_TRUE(output) << "no weston output window: " << weston.stderr_text();
  for (int i = 0; i < 100 && !std::filesystem::exists(runtime / socket); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(std::filesystem::exists(runtime / socket)) << weston.stderr_text();

  ProgramOptions options;
  options.args = {path.string()};
  options.env["DISPLAY"] = server.name();
  options.env["WAYLAND_DISPLAY"] = socket;
  options.env["XDG_RUNTIME_DIR"] = runtime.path().string();
  options.env["LP_NUM_THREADS"] = "2";
  Program viewer(kViewer, options);

  Screenshot shot;
  bool exact = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!exact && viewer.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    shot = x.screenshot(*output);
    exact = shot.width > 0 && found_exactly(shot, picture);
  }
  ASSERT_TRUE(viewer.running()) << viewer.stderr_text();
  EXPECT_TRUE(exact) << "the picture is not in weston's output pixel for pixel; best mean "
                        "difference "
                     << best_mean_error(shot, picture) << "/255";
  std::this_thread::sleep_for(300ms);
  shot = x.screenshot(*output);
  if (const char* shot_path = std::getenv("ORVANE_WAYLAND_SCREENSHOT")) {
    shot.save_png(std::string(shot_path) + "-" + std::to_string(scale) + ".png");
  }

  EXPECT_FALSE(x.find_window_by_pid(viewer.pid(), std::chrono::milliseconds(0)))
      << "the viewer opened an X window instead of a Wayland one";
  // The client area (the panels' fill) lies inside the output, bottom rows included.
  const Box client = box_of(shot, PANEL_FILL, 100 * scale);
  ASSERT_GE(client.max_x, 0) << "no viewer window in the output";
  EXPECT_GE(client.min_x, 0);
  EXPECT_GT(client.min_y, 0) << "room for the title bar";
  EXPECT_LT(client.max_x, OUTPUT_WIDTH * scale);
  EXPECT_LT(client.max_y, OUTPUT_HEIGHT * scale);
  // 1100 x 760 points do not fit 600 points with a title bar and a panel: the largest of that
  // aspect that does, in device pixels at the output's scale.
  EXPECT_LE(std::abs(client.width() * 760 - client.height() * 1100), 4 * 1100)
      << client.width() << " x " << client.height();
  EXPECT_GE(client.height(), (OUTPUT_HEIGHT - 80) * scale);
  measured.button_height = tallest_run(shot, BUTTON);
  std::printf(
      "[ measured ] Wayland at scale %d: client %d x %d at (%d, %d) in a %d x %d output; "
      "button height %d\n",
      scale, client.width(), client.height(), client.min_x, client.min_y, OUTPUT_WIDTH * scale,
      OUTPUT_HEIGHT * scale, measured.button_height);
}

TEST(WaylandSession, NativeWindowFitsTheOutputWithItsScaleAndShowsOneToOnePixels) {
  if (!std::filesystem::exists(kWeston)) {
    GTEST_SKIP() << "weston is not installed (scripts/install-deps.sh installs it)";
  }
  ASSERT_TRUE(std::filesystem::exists(kViewer)) << kViewer;
  test_support::TempFolder folder;
  const Pixels picture = noise(127, 63, 9);
  const auto path = folder / "noise.png";
  ASSERT_TRUE(write_png(path, picture));

  Measured at_1;
  Measured at_2;
  run_at_scale(1, picture, path, at_1);
  run_at_scale(2, picture, path, at_2);
  ASSERT_GT(at_1.button_height, 0);
  EXPECT_NEAR(static_cast<double>(at_2.button_height) / at_1.button_height, 2.0, 0.1);
}

}  // namespace
}  // namespace orvane::e2e
