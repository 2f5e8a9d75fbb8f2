// The real viewer under an X server of its own: its window, its first frames, its idleness,
// keys and drops, closing, and start-up without a display.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "common/build_paths.hpp"
#include "main/texts.hpp"
#include "shell/texts.hpp"
#include "support_x11.hpp"

namespace orvane::e2e {
namespace {

const std::filesystem::path kViewer = test_support::bin_dir() / "orvane";

// Pixels close to the placeholder grey (220, 220, 220): the glyph cores of the centred prompt.
bool placeholder_ink(const Rgba& p) { return p.r > 150 && p.r == p.g && p.g == p.b; }

struct InkBox {
  int min_x = 1 << 30, min_y = 1 << 30, max_x = -1, max_y = -1;
  int pixels = 0;
  int width() const { return max_x - min_x + 1; }
  int height() const { return max_y - min_y + 1; }
};

InkBox ink_box(const Screenshot& shot, int y0, int y1, bool (*ink)(const Rgba&)) {
  InkBox box;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!ink(shot.at(x, y))) continue;
      box.min_x = std::min(box.min_x, x);
      box.max_x = std::max(box.max_x, x);
      box.min_y = std::min(box.min_y, y);
      box.max_y = std::max(box.max_y, y);
      ++box.pixels;
    }
  }
  return box;
}

size_t distinct_colours(const Screenshot& shot, int y0, int y1) {
  std::set<uint32_t> colours;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgba p = shot.at(x, y);
      colours.insert(uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
    }
  }
  return colours.size();
}

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.name().empty()) << "Xvfb could not be started";
    ASSERT_TRUE(x.ok()) << "cannot connect to " << server.name();
    ASSERT_TRUE(std::filesystem::exists(kViewer)) << kViewer;
    ProgramOptions options;
    options.env["DISPLAY"] = server.name();
    viewer = std::make_unique<Program>(kViewer, options);
    ASSERT_GT(viewer->pid(), 0);
    const auto found = x.find_window_by_pid(viewer->pid());
    ASSERT_TRUE(found.has_value()) << "no window of pid " << viewer->pid();
    window = *found;
  }

  // Waits until the prompt of the empty viewer is on screen (the first frames are drawn and the
  // CJK glyphs were added to the atlas).
  Screenshot settled_screenshot() {
    Screenshot shot;
    for (int i = 0; i < 100; ++i) {
      shot = x.screenshot(window);
      if (shot.width > 0 && ink_box(shot, 100, shot.height - 100, placeholder_ink).pixels > 200) {
        std::this_thread::sleep_for(300ms);
        return x.screenshot(window);
      }
      std::this_thread::sleep_for(50ms);
    }
    return shot;
  }

  PrivateXServer server;
  X11Session x{server.name()};
  std::unique_ptr<Program> viewer;
  Window window = 0;
};

TEST_F(ViewerWindow, TitleAndClientSize) {
  EXPECT_EQ(x.title(window), "Orvane");
  EXPECT_EQ(x.client_size(window), std::make_pair(1100, 760));
}

TEST_F(ViewerWindow, ToolbarStatusLineAndCjkPromptAreDrawn) {
  const Screenshot shot = settled_screenshot();
  ASSERT_EQ(shot.width, 1100);
  // Toolbar band (top 30 px) and status band (bottom 16 px): text and buttons, not a flat fill.
  EXPECT_GT(distinct_colours(shot, 0, 30), 20u);
  EXPECT_GT(distinct_colours(shot, shot.height - 16, shot.height), 10u);
  // The centred prompt "打开或拖入图片" is seven CJK ideographs at 20 points. An ideograph is
  // full-width (its advance is the em, 20 px), so the line is about 7 x 20 = 140 px wide and a
  // full em tall. Without the CJK fallback every one of them would be the Latin font's fallback
  // glyph, about half an em wide: at most ~90 px in all. Its middle is the centre of the view.
  const InkBox prompt = ink_box(shot, 100, shot.height - 100, placeholder_ink);
  EXPECT_GE(prompt.width(), 125);
  EXPECT_LE(prompt.width(), 150);
  EXPECT_GE(prompt.height(), 14);
  EXPECT_NEAR((prompt.min_x + prompt.max_x) / 2.0, 550.0, 4.0);
  // Seven distinct glyphs: the ink is not one glyph repeated at a fixed pitch.
  const int pitch = prompt.width() / 7;
  std::vector<int> column_ink(static_cast<size_t>(prompt.width()), 0);
  for (int y = prompt.min_y; y <= prompt.max_y; ++y) {
    for (int col = 0; col < prompt.width(); ++col) {
      if (placeholder_ink(shot.at(prompt.min_x + col, y))) ++column_ink[static_cast<size_t>(col)];
    }
  }
  int differing = 0;
  for (int col = 0; col + pitch < prompt.width(); ++col) {
    if (column_ink[static_cast<size_t>(col)] != column_ink[static_cast<size_t>(col + pitch)])
      ++differing;
  }
  EXPECT_GT(differing, prompt.width() / 3);
}

TEST_F(ViewerWindow, IdleWindowUsesNoCpu) {
  settled_screenshot();
  // Measured from when its start-up work was seen to end, not after a fixed pause.
  ASSERT_TRUE(viewer->wait_until_cpu_quiet()) << "the viewer never went idle";
  const auto before = viewer->cpu_time();
  std::this_thread::sleep_for(3s);
  const auto idle = viewer->cpu_time() - before;
  EXPECT_LT(idle.count(), 0.05) << "CPU seconds over 3 s of idleness";
}

TEST_F(ViewerWindow, KeysAndDropsReachTheApp) {
  const Screenshot start = settled_screenshot();
  // '+' (the '=' key of US layouts) zooms in: the status line's percentage changes.
  x.move_pointer(window, 550, 300);
  x.focus(window);
  x.key_tap(XK_equal);
  Screenshot zoomed;
  bool status_changed = false;
  for (int i = 0; i < 60 && !status_changed; ++i) {
    std::this_thread::sleep_for(50ms);
    zoomed = x.screenshot(window);
    for (int y = start.height - 16; y < start.height && !status_changed; ++y) {
      for (int px = 0; px < start.width; ++px) {
        if (!(zoomed.at(px, y) == start.at(px, y))) {
          status_changed = true;
          break;
        }
      }
    }
  }
  EXPECT_TRUE(status_changed) << "the key press did not change the status line";

  // Dropping a picture replaces the prompt.
  const std::filesystem::path picture = test_support::source_dir() / "samples";
  std::filesystem::path first;
  for (const auto& entry : std::filesystem::directory_iterator(picture)) {
    if (entry.path().extension() == ".png") {
      first = entry.path();
      break;
    }
  }
  ASSERT_FALSE(first.empty()) << "no PNG in samples/";
  EXPECT_TRUE(x.drop_files(window, {first}, 550, 300));
  bool prompt_gone = false;
  for (int i = 0; i < 100 && !prompt_gone; ++i) {
    std::this_thread::sleep_for(50ms);
    const Screenshot shot = x.screenshot(window);
    const InkBox box = ink_box(shot, 370, 400, placeholder_ink);
    prompt_gone = box.pixels == 0 || box.width() < 100 || box.width() > 160;
  }
  EXPECT_TRUE(prompt_gone) << "the dropped picture did not replace the prompt";
}

TEST_F(ViewerWindow, CloseRequestExitsWithZero) {
  settled_screenshot();
  x.close_window(window);
  EXPECT_EQ(viewer->wait_exit(10s), 0);
  EXPECT_EQ(viewer->stderr_text(), "");
  EXPECT_EQ(viewer->stdout_text(), "");
}

// A close request that comes as the window is mapped, before the viewer has drawn anything, as a
// user closing a window the moment it appears (or a session ending) sends it. The test takes a
// window manager's part here (SubstructureRedirect on the root window), so the viewer's map request
// comes to it: it sends WM_DELETE_WINDOW and only then maps the window, which puts the request
// ahead of the viewer's whole start-up after the map.
TEST(ViewerStartUp, CloseRequestAsTheWindowIsMappedEndsTheViewer) {
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb could not be started";
  X11Session x(server.name());
  ASSERT_TRUE(x.ok()) << "cannot connect to " << server.name();
  Display* d = x.display();
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask);
  XSync(d, False);
  ProgramOptions options;
  options.env["DISPLAY"] = server.name();
  Program viewer(kViewer, options);
  ASSERT_GT(viewer.pid(), 0);

  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    while (!closed && XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == ConfigureRequest) {
        // Sizes and positions asked for before the map are granted as asked.
        grant_configure_request(d, event.xconfigurerequest);
      } else if (event.type == MapRequest) {
        x.close_window(event.xmaprequest.window);
        XMapWindow(d, event.xmaprequest.window);
        XSelectInput(d, root, NoEventMask);  // from here on the viewer's requests go straight on
        closed = true;
      }
    }
    XSync(d, False);
    if (!closed) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(closed) << "the viewer never asked for its window to be mapped";
  // The viewer finishes its start-up (GL context, fonts, first frame) before it reads the request,
  // which takes seconds on a busy machine; a request it lost never ends it.
  EXPECT_EQ(viewer.wait_exit(60s), std::optional<int>(0));
  EXPECT_EQ(viewer.stderr_text(), "");
}

// The viewer with its X server, which the test can end under it.
class ViewerOnEndingServer : public ViewerProcess {
 public:
  using ViewerProcess::ViewerProcess;
  void end_server() {
    session_.reset();  // the test's own connection goes first, so its Xlib is not the one told
    server_.end();
  }
};

// The SVG helper the viewer started: its child process of that name, polled until the timeout.
std::optional<pid_t> svg_helper_of(pid_t viewer, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::filesystem::path tasks = "/proc/" + std::to_string(viewer) + "/task";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream children(task.path() / "children");
      pid_t child = 0;
      while (children >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == std::string("orvane-svg-render").substr(0, 15)) return child;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

TEST(ViewerLosingItsDisplay, ReportsErrorEndsTheHelperAndExitsWithOne) {
  // The helper starts with the first SVG shown; a small document the test writes.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvane-lost-display-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path svg = dir / "square.svg";
  std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                        R"(<rect width="32" height="32" fill="teal"/></svg>)";
  ViewerOnEndingServer viewer({svg.string()});
  ASSERT_TRUE(viewer.ok());
  const std::optional<pid_t> helper = svg_helper_of(viewer.program().pid(), 20s);
  ASSERT_TRUE(helper) << "the SVG helper did not start";
  // Held before the server ends, so the helper's end is seen even once it has been reaped.
  const int helper_fd = static_cast<int>(syscall(SYS_pidfd_open, *helper, 0));
  ASSERT_GE(helper_fd, 0);

  viewer.end_server();
  EXPECT_EQ(viewer.program().wait_exit(20s), 1);
  const std::string err = viewer.program().stderr_text();
  EXPECT_EQ(err.rfind(shell::TEXT_X_CONNECTION_LOST, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.find("X connection to"), std::string::npos) << "Xlib's own text: " << err;
  EXPECT_EQ(viewer.program().stdout_text(), "");
  pollfd ended{helper_fd, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 10'000), 1) << "the SVG helper outlived the viewer";
  close(helper_fd);
  std::filesystem::remove_all(dir);
}

TEST(ViewerWithoutDisplay, ReportsErrorAndExitsWithOne) {
  ProgramOptions options;
  options.env = {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"XDG_RUNTIME_DIR", std::nullopt},
                 {"SDL_VIDEODRIVER", std::nullopt}};
  Program viewer(kViewer, options);
  ASSERT_GT(viewer.pid(), 0);
  EXPECT_EQ(viewer.wait_exit(10s), 1);
  const std::string err = viewer.stderr_text();
  EXPECT_EQ(err.rfind(app::TEXT_ERROR_PREFIX, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(viewer.stdout_text(), "");
}

}  // namespace
}  // namespace orvane::e2e
