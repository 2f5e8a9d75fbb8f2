// End-to-end harness: starts a program under the X display of the test, finds its window and
// drives it the way a user would (XTest keys and pointer, WM_DELETE_WINDOW, an XDND drop), reads
// its pixels back (XGetImage) and its CPU time (/proc/<pid>/stat). Programs are ended by pid.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/build_paths.hpp"
#include "common/private_x_server.hpp"

namespace orvane::e2e {

using namespace std::chrono_literals;

struct ProgramOptions {
  std::vector<std::string> args;                          // after the program path
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
};

// A started program: stdout and stderr go to files of its own; killed (SIGKILL) by pid when
// still running at destruction.
class Program {
 public:
  Program(const std::filesystem::path& executable, const ProgramOptions& options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the exit; the exit status, or nothing on timeout (or death by a signal: -signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s);
  void kill_now();
  // User plus system CPU time so far, from /proc/<pid>/stat.
  std::chrono::duration<double> cpu_time() const;
  // Waits until the CPU time grows by at most one clock tick over `quiet` (the program's own
  // start-up work is done, however slowly a busy machine let it run); false when that does not
  // happen within `limit`.
  bool wait_until_cpu_quiet(std::chrono::milliseconds quiet = 500ms,
                            std::chrono::milliseconds limit = 30s) const;
  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path dir_;
};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;  // rows from the top
  Rgba at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  bool save_png(const std::filesystem::path& path) const;
};

using test_support::PrivateXServer;

// One connection to an X display: the one named, or $DISPLAY.
class X11Session {
 public:
  X11Session();
  explicit X11Session(const std::string& display_name);
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  Display* display() const { return display_; }
  bool ok() const { return display_ != nullptr; }

  // The top-level window of a process (_NET_WM_PID) or with a title; polled until the timeout.
  std::optional<Window> find_window_by_pid(pid_t pid, std::chrono::milliseconds timeout = 10s);
  std::optional<Window> find_window_by_title(const std::string& title,
                                             std::chrono::milliseconds timeout = 10s);
  // The first mapped window (top-level windows first, then their children) that `match`
  // accepts; polled until the timeout.
  std::optional<Window> find_window_where(const std::function<bool(Window)>& match,
                                          std::chrono::milliseconds timeout = 10s);
  // _NET_WM_NAME (UTF-8) if set, else WM_NAME.
  std::string title(Window window);
  // Client-area size in pixels.
  std::pair<int, int> client_size(Window window);
  // The client area's place on the screen and its size, in pixels.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
  };
  Geometry geometry(Window window);
  std::pair<int, int> screen_size();
  Screenshot screenshot(Window window);

  void focus(Window window);
  // Presses and releases a key (X keysym), holding the given modifier keysyms meanwhile.
  void key_tap(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
  // Taps the keys in turn, `gap` apart as the X server times them (XTest's delay), so the
  // spacing holds however late this process runs.
  void key_taps(const std::vector<unsigned long>& keysyms, std::chrono::milliseconds gap);
  // Types printable ASCII text into the focused window, with Shift where the US layout needs it.
  void type_text(const std::string& text);
  void key_down(unsigned long keysym);
  void key_up(unsigned long keysym);
  // Pointer in window coordinates.
  void move_pointer(Window window, int x, int y);
  void click(Window window, int x, int y, unsigned int button = 1);
  // Two clicks of the primary button, the second press `gap` after the first release as the X
  // server times them: well within any double-click time and radius.
  void double_click(Window window, int x, int y, std::chrono::milliseconds gap = 0ms);
  // Wheel notches: positive turns away from the user (button 4), negative towards (button 5).
  void wheel(Window window, int x, int y, int notches);
  void close_window(Window window);  // WM_DELETE_WINDOW, as a window manager sends it
  // Drops file paths onto a window point as an XDND (version 5) source would; true when the
  // target accepted and finished.
  bool drop_files(Window window, const std::vector<std::filesystem::path>& paths, int x = 100,
                  int y = 100, std::chrono::milliseconds timeout = 5s);
  void sync();

 private:
  Display* display_ = nullptr;
};

// Grants a ConfigureRequest (redirected to a test acting as window manager) as asked: place,
// size, border and stacking exactly as the client requested them.
void grant_configure_request(Display* display, const XConfigureRequestEvent& request);

// "WxH+X+Y", as X geometry strings are written.
std::string to_string(const X11Session::Geometry& geometry);

// Writes a w x h PNG of one opaque colour (a fixture made by the test); false on failure.
bool write_solid_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba colour);

// A window manager (openbox, EWMH) on a display, started by the test and ended by its pid; ok()
// once it manages the screen. Its configuration and cache folders are its own temporary ones.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display_name);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  static bool installed();
  bool ok() const { return ok_; }

 private:
  std::filesystem::path home_;
  std::unique_ptr<Program> program_;
  bool ok_ = false;
};

// The cross-built orvane.exe that ORVANE_WINDOWS_EXE names, when that file is there and a Wine
// prefix is named in WINEPREFIX (scripts/test.sh sets both); else nothing, and a test that runs
// it skips with WINDOWS_EXE_MISSING.
std::optional<std::string> windows_exe_with_prefix();
inline constexpr const char* WINDOWS_EXE_MISSING =
    "needs the cross-built orvane.exe and a Wine prefix (ORVANE_WINDOWS_EXE, WINEPREFIX; "
    "scripts/test.sh sets both)";

// The cross-built orvane.exe under Wine (/usr/bin/wine in the WINEPREFIX of the environment) on
// a display, opening the arguments (a Unix path is a valid Windows path under Wine: drive Z: is
// the root folder), with Wine's own messages off.
std::unique_ptr<Program> start_under_wine(const std::string& exe, const std::string& display,
                                          const std::vector<std::string>& args);
// How long orvane.exe's window may take to show: Wine's first start in a prefix takes several
// seconds on a busy machine.
inline constexpr std::chrono::seconds WINE_WINDOW_TIMEOUT{90};

// A file:// URI for a path, every byte but unreserved ones and '/' percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The real viewer (bin/orvane) on an X server of its own, started with the arguments and its
// window found by pid; at the end the window is closed and the process, if still there, ended.
class ViewerProcess {
 public:
  explicit ViewerProcess(std::vector<std::string> args, const std::string& screen = "1280x1024x24");
  // The same under a window manager (see WindowManager), started before the viewer; without one
  // installed, ok() is false and window_manager_missing() true.
  struct UnderWindowManager {};
  ViewerProcess(UnderWindowManager, std::vector<std::string> args,
                const std::string& screen = "1280x1024x24");
  bool window_manager_missing() const { return window_manager_missing_; }
  // The same with another viewer executable (an installed copy) and further environment.
  ViewerProcess(const std::filesystem::path& executable, std::vector<std::string> args,
                const std::string& screen = "1280x1024x24",
                const std::map<std::string, std::optional<std::string>>& env = {});
  ~ViewerProcess();
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;

  bool ok() const { return window_ != 0; }
  X11Session& x() { return *session_; }
  Window window() const { return window_; }
  Program& program() { return *program_; }
  Screenshot shot() { return session_->screenshot(window_); }
  // Focuses the window and taps the key.
  void key(unsigned long keysym);
  // Screenshots every 100 ms until the window has not changed for `still` (a display copy made
  // on a decode thread replaces the first picture some time after it is drawn), at most until
  // the time-out; the last one.
  Screenshot wait_until_unchanged(std::chrono::milliseconds still,
                                  std::chrono::milliseconds timeout);

 protected:
  void start(const std::filesystem::path& executable, std::vector<std::string> args,
             const std::map<std::string, std::optional<std::string>>& env = {});

  PrivateXServer server_;
  std::unique_ptr<X11Session> session_;
  std::unique_ptr<WindowManager> window_manager_;
  bool window_manager_missing_ = false;
  std::unique_ptr<Program> program_;
  Window window_ = 0;
};

}  // namespace orvane::e2e
