// The installed viewer: `cmake --install` into a throw-away prefix (or the copy named by
// ORVANE_INSTALLED_VIEWER, which the package check points at the viewer unpacked from the .deb)
// opens a picture under Xvfb, finds its SVG render helper in the installed layout, steps to an SVG
// and closes with status 0; its window's class names the installed desktop entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "common/build_paths.hpp"
#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

#include <X11/Xutil.h>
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
  install.args = {"--install",   test_support::build_dir().string(),
                  "--prefix",    prefix.string(),
                  "--component", "viewer"};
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
  Screenshot s =
      wait_for(viewer, [&](const Screenshot& shot) { return count_of(shot, shown_red) > 1000; });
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

// A dock or task bar ties a window to its launcher by WM_CLASS: the class must be the desktop
// entry's name (its file name without .desktop) and, where the entry says StartupWMClass, that.
TEST(InstalledViewer, WindowClassIsTheDesktopEntrysName) {
  TempFolder temp;
  const std::filesystem::path viewer_path = installed_viewer(temp);
  ASSERT_TRUE(std::filesystem::is_regular_file(viewer_path)) << viewer_path;
  const std::filesystem::path applications =
      viewer_path.parent_path().parent_path() / "share" / "applications";
  std::vector<std::filesystem::path> entries;
  for (const auto& item : std::filesystem::directory_iterator(applications)) {
    if (item.path().extension() == ".desktop") entries.push_back(item.path());
  }
  ASSERT_EQ(entries.size(), 1u) << applications;
  const std::string entry_id = entries[0].stem().string();
  std::string startup_class;
  std::ifstream entry(entries[0]);
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind("StartupWMClass=", 0) == 0) startup_class = line.substr(15);
  }

  // The picture: a 4 x 4 PNG written here.
  std::vector<uint8_t> grey(4 * 4 * 4, 128);
  ASSERT_TRUE(test_support::write_png(temp.path() / "grey.png", 4, 4, grey));
  ::unsetenv("SDL_VIDEO_X11_WMCLASS");  // a value the user sets overrides the viewer's own
  ViewerProcess viewer(viewer_path, {(temp.path() / "grey.png").string()});
  ASSERT_TRUE(viewer.ok()) << viewer.program().stderr_text();
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(viewer.x().display(), viewer.window(), &hint), 0) << "no WM_CLASS";
  const std::string res_name = hint.res_name != nullptr ? hint.res_name : "";
  const std::string res_class = hint.res_class != nullptr ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(res_class, entry_id);
  if (!startup_class.empty()) {
    EXPECT_EQ(res_class, startup_class);
  }
  EXPECT_FALSE(res_name.empty());

  viewer.x().close_window(viewer.window());
  EXPECT_EQ(viewer.program().wait_exit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace orvane::e2e
