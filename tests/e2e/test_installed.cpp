// The installed viewer: `cmake --install` into a throw-away prefix (or the copy named by
// ORVANE_INSTALLED_VIEWER, which the package check points at the viewer unpacked from the .deb)
// opens a picture under Xvfb, finds its SVG render helper in the installed layout, steps to an SVG
// and closes with status 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using test_support::TempFolder;

// Counts the pixels of exactly this colour.
int count_of(const Screenshot& shot, Rgba colour) {
  int n = 0;
  for (const Rgba& p : shot.pixels) n += p == colour ? 1 : 0;
  return n;
}

Screenshot wait_for(ViewerProcess& viewer, const std::function<bool(const Screenshot&)>& pred,
                    std::chrono::milliseconds timeout = 20s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  Screenshot s = viewer.shot();
  while (!pred(s) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    s = viewer.shot();
  }
  return s;
}

std::filesystem::path installed_viewer(const TempFolder& temp) {
  if (const char* given = std::getenv("ORVANE_INSTALLED_VIEWER"); given != nullptr && *given) {
    return given;
  }
  const std::filesystem::path prefix = temp.path() / "prefix";
  ProgramOptions install;
  install.args = {"--install", ORVANE_BUILD_DIR, "--prefix", prefix.string(), "--component", "viewer"};
  Program cmake(ORVANE_CMAKE_COMMAND, install);
  const auto status = cmake.wait_exit(120s);
  EXPECT_EQ(status, std::optional<int>(0)) << cmake.stdout_text() << cmake.stderr_text();
  return prefix / "bin" / "orvane";
}

TEST(InstalledViewer, OpensAPictureStepsToAnSvgAndClosesCleanly) {
  TempFolder temp;
  const std::filesystem::path viewer_path = installed_viewer(temp);
  ASSERT_TRUE(std::filesystem::is_regular_file(viewer_path)) << viewer_path;
  // The helper is not beside the installed viewer: it must be found in libexec/orvane.
  EXPECT_FALSE(std::filesystem::exists(viewer_path.parent_path() / "orvane-svg-render"));
  EXPECT_TRUE(std::filesystem::is_regular_file(viewer_path.parent_path().parent_path() / "libexec" /
                                               "orvane" / "orvane-svg-render"));

  const std::filesystem::path pictures = temp.path() / "pictures";
  std::filesystem::create_directories(pictures);
  std::vector<uint8_t> red(64 * 48 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 220;
    red[i + 1] = 30;
    red[i + 2] = 40;
    red[i + 3] = 255;
  }
  ASSERT_TRUE(test_support::write_png(pictures / "a.png", 64, 48, red));
  std::ofstream(pictures / "b.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
         "<rect width='64' height='48' fill='#1e3cdc'/></svg>";

  ViewerProcess viewer(viewer_path, {(pictures / "a.png").string()});
  ASSERT_TRUE(viewer.ok()) << viewer.program().stderr_text();
  const Rgba shown_red{220, 30, 40, 255};
  const Rgba shown_blue{0x1e, 0x3c, 0xdc, 255};
  // Fitted into a window far larger than the picture, so thousands of pixels take its colour.
  Screenshot s = wait_for(viewer, [&](const Screenshot& shot) { return count_of(shot, shown_red) > 1000; });
  ASSERT_GT(count_of(s, shown_red), 1000) << "the PNG never showed";

  viewer.x().focus(viewer.window());
  viewer.x().key_tap(XK_Right);
  s = wait_for(viewer, [&](const Screenshot& shot) { return count_of(shot, shown_blue) > 1000; });
  EXPECT_GT(count_of(s, shown_blue), 1000) << "the SVG never showed: helper not found?";
  EXPECT_EQ(count_of(s, shown_red), 0);

  viewer.x().close_window(viewer.window());
  EXPECT_EQ(viewer.program().wait_exit(10s), std::optional<int>(0));
  EXPECT_EQ(viewer.program().stderr_text(), "");
}

}  // namespace
}  // namespace orvane::e2e
