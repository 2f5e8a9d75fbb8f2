// The real Windows program (orvane.exe from the mingw-w64 build) under Wine on a private Xvfb:
// a picture with a CJK file name opens, Right steps to the next picture and the status line
// changes with it, Ctrl+O shows the Windows file dialog (cancelled, it changes nothing; a path
// typed into it opens that picture), and WM_DELETE_WINDOW ends the program with exit status 0.
// Full screen (F11, a double-click on the picture, Escape) covers the monitor, refits the picture
// and gives the window back its size and place, with and without a window manager; Home, End,
// Space, Backspace and the Page keys land on the expected picture of a folder of five.
// With an Adobe RGB profile in the X server's _ICC_PROFILE, which Wine's GetICMProfileW hands
// out for the monitor, pictures show in that profile's colours.
//
// scripts/test.sh cross-builds orvane.exe, makes a Wine prefix and names both here through
// ORVANE_WINDOWS_EXE and WINEPREFIX; without them the test skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "decode/colour_fixtures.hpp"
#include "e2e/support_x11.hpp"

#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using test_support::TempFolder;

constexpr Rgba RED{220, 30, 30, 255};
constexpr Rgba BLUE{30, 40, 220, 255};
constexpr Rgba GREEN{30, 200, 60, 255};

bool write_solid_png(const std::filesystem::path& path, Rgba colour) {
  constexpr uint32_t kSide = 64;
  std::vector<uint8_t> rgba;
  for (uint32_t i = 0; i < kSide * kSide; ++i) {
    rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, 255});
  }
  return test_support::write_png(path, kSide, kSide, rgba);
}

bool near(Rgba a, Rgba b) {
  return std::abs(a.r - b.r) < 12 && std::abs(a.g - b.g) < 12 && std::abs(a.b - b.b) < 12;
}

// The bottom 28 rows (the status line) as one comparable block.
std::vector<Rgba> status_rows(const Screenshot& shot) {
  std::vector<Rgba> rows;
  for (int y = shot.height - 28; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) rows.push_back(shot.at(x, y));
  }
  return rows;
}

// Polls screenshots until the window's centre shows the colour.
std::optional<Screenshot> wait_for_centre(X11Session& x, Window window, Rgba colour,
                                          std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    Screenshot shot = x.screenshot(window);
    if (shot.width > 0 && near(shot.at(shot.width / 2, shot.height / 2), colour)) return shot;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

TEST(WindowsProgramUnderWine, CjkNamedPictureOpensStepsOpensFromTheDialogAndClosesWithExitZero) {
  const std::optional<std::string> exe = windows_exe_with_prefix();
  if (!exe) GTEST_SKIP() << WINDOWS_EXE_MISSING;
  TempFolder folder;
  // Natural order puts 人像 (U+4EBA) before 风景 (U+98CE): the opened picture is the second.
  const auto opened = folder / "风景 山水.png";
  ASSERT_TRUE(write_solid_png(opened, RED));
  ASSERT_TRUE(write_solid_png(folder / "人像.png", BLUE));

  test_support::PrivateXServer server("1280x1024x24");
  ASSERT_FALSE(server.name().empty()) << "no Xvfb";
  X11Session x(server.name());
  ASSERT_TRUE(x.ok());
  const auto wine = start_under_wine(*exe, server.name(), {opened.string()});
  const auto window = x.find_window_by_title("Orvane", WINE_WINDOW_TIMEOUT);
  ASSERT_TRUE(window) << "no Orvane window; stderr: " << wine->stderr_text();
  x.focus(*window);

  const auto first = wait_for_centre(x, *window, RED, std::chrono::seconds(60));
  ASSERT_TRUE(first) << "the CJK-named picture never showed";
  if (const char* shot_path = std::getenv("ORVANE_WINE_SCREENSHOT")) first->save_png(shot_path);
  const std::vector<Rgba> status_before = status_rows(*first);
  bool status_has_ink = false;
  for (const Rgba& p : status_before) status_has_ink |= p.r > 150 && p.g > 150 && p.b > 150;
  EXPECT_TRUE(status_has_ink) << "no text in the status line";

  x.key_tap(XK_Right);
  const auto second = wait_for_centre(x, *window, BLUE, std::chrono::seconds(30));
  ASSERT_TRUE(second) << "Right did not step to the next picture";
  EXPECT_NE(status_rows(*second), status_before) << "the status line did not change";

  // Ctrl+O shows Windows' own picker (IFileOpenDialog); Escape leaves everything as it was, and
  // a path typed into it opens that picture, from another folder.
  TempFolder other;
  const auto chosen = other / "green.png";
  ASSERT_TRUE(write_solid_png(chosen, GREEN));
  const Window viewer = *window;
  const auto find_dialog = [&](std::chrono::seconds timeout) {
    return x.find_window_where([&](Window w) { return w != viewer && !x.title(w).empty(); },
                               timeout);
  };
  x.key_tap(XK_o, {XK_Control_L});
  auto dialog = find_dialog(std::chrono::seconds(60));
  ASSERT_TRUE(dialog) << "Ctrl+O showed no dialog";
  x.focus(*dialog);
  x.key_tap(XK_Escape);
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (find_dialog(std::chrono::seconds(0)) && std::chrono::steady_clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(find_dialog(std::chrono::seconds(0))) << "Escape did not close the dialog";
  const auto after_cancel = wait_for_centre(x, viewer, BLUE, std::chrono::seconds(10));
  EXPECT_TRUE(after_cancel) << "cancelling the dialog changed the picture";

  x.focus(viewer);
  x.key_tap(XK_o, {XK_Control_L});
  dialog = find_dialog(std::chrono::seconds(60));
  ASSERT_TRUE(dialog) << "Ctrl+O showed no dialog the second time";
  x.focus(*dialog);
  // Drive Z: is the root folder under Wine.
  std::string typed = "Z:" + chosen.string();
  std::replace(typed.begin(), typed.end(), '/', '\\');
  x.type_text(typed);
  x.key_tap(XK_Return);
  const auto third = wait_for_centre(x, viewer, GREEN, std::chrono::seconds(30));
  ASSERT_TRUE(third) << "the picture chosen in the dialog did not open";

  x.close_window(*window);
  const auto status = wine->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "orvane.exe did not end after WM_DELETE_WINDOW";
  EXPECT_EQ(*status, 0) << wine->stderr_text();
}

// The application manifest linked into orvane.exe (its RT_MANIFEST resource, stored as the XML
// text) lets the program use paths longer than MAX_PATH where the system allows them and names
// the Windows versions it is written for, so Windows gives it their behaviour and not that of a
// program of an older system.
TEST(WindowsProgramUnderWine, ManifestDeclaresLongPathsAndTheSupportedSystems) {
  const char* exe = std::getenv("ORVANE_WINDOWS_EXE");
  if (exe == nullptr || *exe == '\0')
    GTEST_SKIP() << "needs the cross-built orvane.exe (ORVANE_WINDOWS_EXE)";
  std::ifstream in(exe, std::ios::binary);
  ASSERT_TRUE(in) << exe;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t begin = bytes.find("<assembly ");
  const size_t end = bytes.find("</assembly>", begin);
  ASSERT_NE(begin, std::string::npos) << "no manifest in " << exe;
  ASSERT_NE(end, std::string::npos);
  const std::string manifest = bytes.substr(begin, end - begin);
  EXPECT_NE(
      manifest.find(
          "<longPathAware "
          "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"),
      std::string::npos);
  for (const char* system : {"8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",     // Windows 10 and 11
                             "1f676c76-80e1-4239-95bb-83d0f6d0da78",     // Windows 8.1
                             "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",     // Windows 8
                             "35138b9a-5d96-4fbd-8e2d-a2440225f93a"}) {  // Windows 7
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"{") + system + "}\"/>"),
              std::string::npos)
        << system;
  }
}

// How much of a row 100 pixels above the window's middle (clear of the arrows at the edges) has
// the colour.
int upper_row_width(const Screenshot& shot, Rgba colour) {
  int width = 0;
  const int y = shot.height / 2 - 100;
  for (int x = 0; x < shot.width; ++x) width += near(shot.at(x, y), colour) ? 1 : 0;
  return width;
}

void full_screen_and_keys(bool window_manager) {
  const std::optional<std::string> exe = windows_exe_with_prefix();
  if (!exe) GTEST_SKIP() << WINDOWS_EXE_MISSING;
  if (window_manager && !WindowManager::installed()) {
    GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
  }
  // Five pictures twice as wide as high and wider than the monitor: fitted, the view's width
  // limits them.
  const Rgba five[5] = {RED, GREEN, BLUE, {220, 200, 30, 255}, {30, 200, 200, 255}};
  TempFolder folder;
  for (int i = 0; i < 5; ++i) {
    const auto path = folder / ("p" + std::to_string(i + 1) + ".png");
    ASSERT_TRUE(write_solid_png(path, 1600, 800, five[i]));
  }
  // A wineserver that a test before this one left (it stays a few seconds after the last Windows
  // process) keeps the monitors of that test's X server: wait until it has gone.
  {
    ProgramOptions wait;
    wait.args = {"-w"};
    Program wineserver("/usr/bin/wineserver", wait);
    ASSERT_TRUE(wineserver.wait_exit(std::chrono::seconds(60)).has_value())
        << "the prefix's wineserver did not end";
  }
  const X11Session::Geometry monitor{0, 0, 1440, 900};
  test_support::PrivateXServer server("1440x900x24");
  ASSERT_FALSE(server.name().empty()) << "no Xvfb";
  std::unique_ptr<WindowManager> manager;
  if (window_manager) {
    manager = std::make_unique<WindowManager>(server.name());
    ASSERT_TRUE(manager->ok()) << "openbox did not start";
  }
  X11Session x(server.name());
  ASSERT_TRUE(x.ok());
  const auto wine = start_under_wine(*exe, server.name(), {(folder / "p1.png").string()});
  const auto window = x.find_window_by_title("Orvane", WINE_WINDOW_TIMEOUT);
  ASSERT_TRUE(window) << "no Orvane window; stderr: " << wine->stderr_text();
  x.focus(*window);
  ASSERT_TRUE(wait_for_centre(x, *window, five[0], std::chrono::seconds(60))) << "p1 never showed";

  const auto wait_for_geometry = [&](const X11Session::Geometry& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (x.geometry(*window) != wanted) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  };
  // The picture fitted to the window's view width (8 points of margin on each side).
  const auto wait_until_fitted = [&](Rgba colour) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int width = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const Screenshot shot = x.screenshot(*window);
      const auto [client_width, client_height] = x.client_size(*window);
      width = upper_row_width(shot, colour);
      if (shot.width == client_width && std::abs(width - (client_width - 16)) <= 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the picture is " << width << " wide in a window of "
                  << to_string(x.geometry(*window));
    return false;
  };
  const X11Session::Geometry before = x.geometry(*window);
  ASSERT_NE(before, monitor);
  EXPECT_TRUE(wait_until_fitted(five[0])) << "windowed";

  x.focus(*window);
  x.key_tap(XK_F11);
  ASSERT_TRUE(wait_for_geometry(monitor)) << "after F11: " << to_string(x.geometry(*window));
  EXPECT_TRUE(wait_until_fitted(five[0])) << "full screen";
  ::testing::Test::RecordProperty("windowed", to_string(before));
  ::testing::Test::RecordProperty("full_screen", to_string(x.geometry(*window)));
  x.key_tap(XK_Escape);
  ASSERT_TRUE(wait_for_geometry(before))
      << "after Escape: " << to_string(x.geometry(*window)) << ", before " << to_string(before);
  EXPECT_TRUE(wait_until_fitted(five[0])) << "after Escape";

  // A double-click on the picture toggles, both ways.
  x.double_click(*window, before.width / 3, before.height / 2);
  ASSERT_TRUE(wait_for_geometry(monitor))
      << "after a double-click: " << to_string(x.geometry(*window));
  EXPECT_TRUE(wait_until_fitted(five[0])) << "full screen by a double-click";
  x.double_click(*window, monitor.width / 3, monitor.height / 2);
  ASSERT_TRUE(wait_for_geometry(before))
      << "after the second double-click: " << to_string(x.geometry(*window));

  struct Press {
    unsigned long keysym;
    int index;
    const char* what;
  };
  const std::vector<Press> presses = {
      {XK_End, 4, "End"},
      {XK_Home, 0, "Home"},
      {XK_BackSpace, 4, "Backspace from the first wraps to the last"},
      {XK_space, 0, "Space from the last wraps to the first"},
      {XK_Page_Down, 1, "Page Down"},
      {XK_Page_Up, 0, "Page Up"},
      {XK_Page_Up, 4, "Page Up from the first wraps to the last"},
  };
  x.focus(*window);
  for (const Press& p : presses) {
    x.key_tap(p.keysym);
    EXPECT_TRUE(wait_for_centre(x, *window, five[p.index], std::chrono::seconds(30))) << p.what;
  }

  x.close_window(*window);
  const auto status = wine->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "orvane.exe did not end after WM_DELETE_WINDOW";
  EXPECT_EQ(*status, 0) << wine->stderr_text();
}

TEST(WindowsProgramUnderWine, FullScreenAndTheNavigationKeysWithoutAWindowManager) {
  full_screen_and_keys(false);
}

TEST(WindowsProgramUnderWine, FullScreenAndTheNavigationKeysUnderAWindowManager) {
  full_screen_and_keys(true);
}

TEST(WindowsProgramUnderWine, PicturesShowInTheMonitorsColourProfile) {
  const std::optional<std::string> exe = windows_exe_with_prefix();
  if (!exe) GTEST_SKIP() << WINDOWS_EXE_MISSING;
  namespace ct = decode::colour_testing;
  TempFolder folder;
  const auto picture = folder / "red.png";
  ASSERT_TRUE(write_solid_png(picture, Rgba{255, 0, 0, 255}));
  const ct::Bytes adobe = ct::profile_of(ct::Space::AdobeRgb);
  const uint8_t red[3] = {255, 0, 0};
  const ct::Bytes shown = ct::convert({}, TYPE_RGB_8, adobe, TYPE_RGB_8, red, 1, 3);
  ASSERT_GT(255 - shown[0], 20);

  test_support::PrivateXServer server("1280x1024x24");
  ASSERT_FALSE(server.name().empty()) << "no Xvfb";
  X11Session x(server.name());
  ASSERT_TRUE(x.ok());
  // This connection stays open while the program runs, so the server keeps the property.
  const Atom atom = XInternAtom(x.display(), "_ICC_PROFILE", False);
  XChangeProperty(x.display(), DefaultRootWindow(x.display()), atom, XA_CARDINAL, 8,
                  PropModeReplace, adobe.data(), static_cast<int>(adobe.size()));
  x.sync();
  const auto wine = start_under_wine(*exe, server.name(), {picture.string()});
  const auto window = x.find_window_by_title("Orvane", WINE_WINDOW_TIMEOUT);
  ASSERT_TRUE(window) << "no Orvane window; stderr: " << wine->stderr_text();
  const Rgba want{shown[0], shown[1], shown[2], 255};
  const auto converted = wait_for_centre(x, *window, want, std::chrono::seconds(60));
  EXPECT_TRUE(converted) << "the picture is not in the monitor's colours: centre "
                         << int{x.screenshot(*window).at(640, 400).r};
  if (converted) {
    const Rgba centre = converted->at(converted->width / 2, converted->height / 2);
    EXPECT_NEAR(centre.r, shown[0], 2);
    EXPECT_NEAR(centre.g, shown[1], 2);
    EXPECT_NEAR(centre.b, shown[2], 2);
  }
  x.close_window(*window);
  const auto status = wine->wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value()) << "orvane.exe did not end after WM_DELETE_WINDOW";
  EXPECT_EQ(*status, 0) << wine->stderr_text();
}

}  // namespace
}  // namespace orvane::e2e
