/*
 * Starts programs as child processes and drives their windows over an X connection, with input
 * faked through XTest and results read back as properties, geometry and pixels. ViewerProcess ties
 * the parts together: its server comes first, then an optional window manager, then the session,
 * then the program, whose window is found by process id. A step that fails ends the setup early
 * without throwing, so callers have to check what they got. Program keeps the child's exit status
 * once it has been collected, and its other methods rely on that to leave a finished pid alone.
 */
#include "support_x11.hpp"

#include "common/build_paths.hpp"
#include "common/png_fixture.hpp"
#include "common/process_cpu.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvane::e2e {
namespace {

// A file that cannot be opened reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Packs both kinds of ending into one number: exit code 3 gives 3, death by SIGKILL gives -9.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

}  // namespace

// Builds the environment and arguments, then spawns the child with its output going to files in a
// private directory. A failed spawn is not thrown; it shows as a pid of -1.
Program::Program(const std::filesystem::path& executable, const ProgramOptions& options) {
  std::string pattern = "/tmp/orvane-e2e-XXXXXX";
  // mkdtemp writes the final name over the X characters, so the string holds the real path
  // afterwards. On failure dir_ stays empty, which the destructor checks.
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;

  // Environment: ours with the overrides applied.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // Split at the first equals sign, since a value may hold more of them: A=b=c becomes A with
    // the value b=c.
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // The program runs on the test's own X server at the scale the test sets: a Wayland session
  // or a desktop scale of the machine running the tests would take it elsewhere.
  for (const char* name : {"WAYLAND_DISPLAY", "GDK_SCALE", "QT_SCALE_FACTOR"}) env.erase(name);
  // Applied after the erasures above, so a test can still set one of those names itself. An entry
  // without a value removes the variable.
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  // Pointers are taken only once env_strings is complete: a growing vector moves its strings, and
  // pointers to short ones would then dangle. The arguments below follow the same order.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings = {executable.string()};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reads from standard input meet end of file at once. Output goes to files rather than pipes, so
  // the child cannot block on a full pipe that nobody drains.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out_path = (dir_ / "stdout").string();
  const std::string err_path = (dir_ / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn does not search PATH, so the executable must be given as a path. The pid is
  // unspecified after a failure; -1 makes running() and kill_now() treat the program as not
  // started.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// The child is ended before its directory goes, because it may still be writing there. Errors from
// the removal are dropped, as a destructor must not throw.
Program::~Program() {
  kill_now();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Also collects the exit status. A child can be waited for only once, so the first successful wait
// stores the status and later calls return before reaching waitpid.
bool Program::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = decode_status(status);
    return false;
  }
  // Zero means the child exists and has not changed state; -1, a failed wait, counts as not
  // running.
  return r == 0;
}

// running() fills status_ when it sees the exit. An empty result means the timeout passed, or that
// there is no status to give because the program never started.
std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

// Asking running() first matters: a child that has not been waited for keeps its pid reserved, so
// the signal cannot hit an unrelated process. The blocking wait then collects it, and a second
// call does nothing.
void Program::kill_now() {
  if (pid_ > 0 && !status_ && running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = decode_status(status);
  }
}

// Returns true once the program has used next to no CPU for the whole of the quiet period, false
// if the limit comes first.
bool Program::wait_until_cpu_quiet(std::chrono::milliseconds quiet,
                                   std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  auto since = std::chrono::steady_clock::now();
  auto used = cpu_time();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
    const auto now_used = cpu_time();
    // More than one clock tick (10 ms) of CPU since the window began: still busy.
    if (now_used - used > std::chrono::duration<double>(0.015)) {
      used = now_used;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

// A reading that is not available counts as zero seconds.
std::chrono::duration<double> Program::cpu_time() const {
  return std::chrono::duration<double>(test_support::cpu_seconds_of(pid_).value_or(0.0));
}

// Both outputs can be read while the program runs and after it ends, until the destructor removes
// the files.
std::string Program::stderr_text() const { return read_text(dir_ / "stderr"); }
std::string Program::stdout_text() const { return read_text(dir_ / "stdout"); }

bool Screenshot::save_png(const std::filesystem::path& path) const {
  // The pixels are handed over below as raw bytes, four to a pixel, which holds only if Rgba has
  // no padding.
  static_assert(sizeof(Rgba) == 4);
  return test_support::write_png(
      path, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
      std::span(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4));
}

namespace {

// Windows come and go while the tree is searched (SDL probes with short-lived windows), so a
// request may name a window that no longer exists. Xlib's default handler would end the test
// process on that BadWindow; the harness treats such a window as not matching instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

X11Session::X11Session() {
  // The handler applies to the whole process, not to one connection, so it also covers the other
  // displays opened in the tests.
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(nullptr);
}

X11Session::X11Session(const std::string& display_name) {
  XSetErrorHandler(ignore_x_error);
  // An empty name leaves the session without a display instead of passing the empty string on to
  // Xlib.
  display_ = display_name.empty() ? nullptr : XOpenDisplay(display_name.c_str());
}

X11Session::~X11Session() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// Waits until the server has handled every request sent so far; False keeps the events already
// queued.
void X11Session::sync() { XSync(display_, False); }

namespace {

// Reads a single 32-bit number. A property that is absent or of another type still reports Success
// but with no items, so the count decides whether there is a value.
std::optional<unsigned long> cardinal_property(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  // Xlib hands out format 32 items as longs, which are 8 bytes on 64-bit Linux, hence the cast to
  // unsigned long and not to a 32-bit type.
  if (data != nullptr && count == 1 && format == 32)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return value;
}

// Searches depth first, testing a window before its descendants; the starting window itself is not
// tested. Descending matters because a window manager may wrap a program's window in a frame.
std::optional<Window> find_window(Display* d, Window root,
                                  const std::function<bool(Window)>& match) {
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window that vanished since its parent was listed fails here and counts as having no match
  // below it.
  if (XQueryTree(d, root, &root_return, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (match(children[i])) {
      found = children[i];
    } else {
      found = find_window(d, children[i], match);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Repeats the search until it succeeds or time runs out. The deadline is checked after a search,
// so even a zero timeout gets one full try.
std::optional<Window> poll_window(Display* d, std::chrono::milliseconds timeout,
                                  const std::function<bool(Window)>& match) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    XSync(d, False);
    // The first viewable match: an unmapped window that matches (Wine keeps several) is passed
    // over.
    const auto viewable_match = [&](Window w) {
      // The attributes are asked for only when the window matches, which saves a round trip for
      // the rest. IsViewable also requires every ancestor to be mapped.
      XWindowAttributes attributes;
      return match(w) && XGetWindowAttributes(d, w, &attributes) != 0 &&
             attributes.map_state == IsViewable;
    };
    if (auto w = find_window(d, DefaultRootWindow(d), viewable_match)) return w;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

// Relies on the program setting _NET_WM_PID on its window; windows without it are passed over.
std::optional<Window> X11Session::find_window_by_pid(pid_t pid, std::chrono::milliseconds timeout) {
  const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
  return poll_window(display_, timeout, [&](Window w) {
    const auto value = cardinal_property(display_, w, net_wm_pid);
    return value && static_cast<pid_t>(*value) == pid;
  });
}

std::optional<Window> X11Session::find_window_by_title(const std::string& wanted,
                                                       std::chrono::milliseconds timeout) {
  // The title must be equal in full. It is read again on each round, so a window that gets the
  // wanted title later is still found.
  return poll_window(display_, timeout, [&](Window w) { return title(w) == wanted; });
}

std::optional<Window> X11Session::find_window_where(const std::function<bool(Window)>& match,
                                                    std::chrono::milliseconds timeout) {
  return poll_window(display_, timeout, match);
}

// Prefers the UTF-8 title and falls back to the older WM_NAME when that is missing, empty or of
// another type. A window with neither gives an empty string.
std::string X11Session::title(Window window) {
  const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string result;
  // The length counts 32-bit units, so 1024 allows up to 4096 bytes of title.
  if (XGetWindowProperty(display_, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && type == utf8) {
    result.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!result.empty()) return result;
  char* name = nullptr;
  if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
    result = name;
    XFree(name);
  }
  return result;
}

std::pair<int, int> X11Session::client_size(Window window) {
  // Zeroed first, so that a failed query gives 0 by 0 and not leftover stack contents.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

// Copies the window's client area into opaque RGBA, rows from the top. If the server refuses, for
// instance because the window is not viewable, the shot comes back as constructed.
Screenshot X11Session::screenshot(Window window) {
  Screenshot shot;
  const auto [w, h] = client_size(window);
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  // Counts the zero bits below a colour mask: 0xff0000 gives 16, so pixel 0x336699 yields red
  // 0x33. The test for zero keeps an empty mask from looping forever.
  auto shift_of = [](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int rs = shift_of(image->red_mask);
  const int gs = shift_of(image->green_mask);
  const int bs = shift_of(image->blue_mask);
  shot.width = w;
  shot.height = h;
  shot.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          Rgba{static_cast<uint8_t>((p & image->red_mask) >> rs),
               static_cast<uint8_t>((p & image->green_mask) >> gs),
               static_cast<uint8_t>((p & image->blue_mask) >> bs), 255};
    }
  }
  XDestroyImage(image);
  return shot;
}

// Faked keys go to whichever window has the focus, so this has to come before them. The sync makes
// sure the server has handled the change before the caller goes on.
void X11Session::focus(Window window) {
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void X11Session::key_down(unsigned long keysym) {
  // XTest works on keycodes, so the keysym is looked up in the server's current layout. The lookup
  // does not press Shift; callers pass it as a modifier.
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XFlush(display_);
}

void X11Session::key_up(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

// Modifiers go down in the given order and come up in reverse, as a hand would do it. The closing
// sync means the server has processed the whole chord on return.
void X11Session::key_tap(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
  for (unsigned long m : modifiers) key_down(m);
  key_down(keysym);
  key_up(keysym);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key_up(*it);
  XSync(display_, False);
}

void X11Session::type_text(const std::string& text) {
  // Characters of the US layout's shifted level, by the key that carries them.
  static const std::string shifted = "~!@#$%^&*()_+{}|:\"<>?";
  // Must stay aligned with the string above, index by index: '!' is at 1 there and '1' is at 1
  // here.
  static const std::string unshifted = "`1234567890-=[]\\;',./";
  for (const char c : text) {
    unsigned long keysym = static_cast<unsigned char>(c);  // Latin-1 keysyms are the characters
    bool shift = false;
    // Capitals are typed as the lower-case key with Shift held: 'A' becomes the keysym of 'a' plus
    // Shift.
    if (c >= 'A' && c <= 'Z') {
      keysym = static_cast<unsigned long>(c - 'A' + 'a');
      shift = true;
    } else if (const size_t at = shifted.find(c); at != std::string::npos) {
      keysym = static_cast<unsigned char>(unshifted[at]);
      shift = true;
    }
    if (shift) {
      key_tap(keysym, {XK_Shift_L});
    } else {
      key_tap(keysym);
    }
  }
}

// Leaves the spacing to the server, so the test's own scheduling does not disturb it. With three
// keys and a gap of 50 ms the presses fall at about 0, 50 and 100 ms.
void X11Session::key_taps(const std::vector<unsigned long>& keysyms,
                          std::chrono::milliseconds gap) {
  for (size_t i = 0; i < keysyms.size(); ++i) {
    const KeyCode code = XKeysymToKeycode(display_, keysyms[i]);
    // The last argument is a delay in milliseconds, not a timestamp; CurrentTime is zero and so
    // means no delay.
    XTestFakeKeyEvent(display_, code, True,
                      i == 0 ? CurrentTime : static_cast<unsigned long>(gap.count()));
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }
  XSync(display_, False);
}

// Takes window coordinates and converts them, because XTest moves the pointer in screen
// coordinates. For a window at 100,50 the point 10,20 becomes 110,70.
void X11Session::move_pointer(Window window, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
  XSync(display_, False);
}

void X11Session::click(Window window, int x, int y, unsigned int button) {
  // Button events carry no position of their own; they land where the pointer is.
  move_pointer(window, x, y);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

void X11Session::double_click(Window window, int x, int y, std::chrono::milliseconds gap) {
  move_pointer(window, x, y);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  // The server holds the second press back by the gap, counted from the first release.
  XTestFakeButtonEvent(display_, 1, True, static_cast<unsigned long>(gap.count()));
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

// A window that no longer exists gives a default Geometry.
X11Session::Geometry X11Session::geometry(Window window) {
  Geometry g;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return g;
  Window child = 0;
  // The attributes hold a position relative to the parent, which may be a window manager's frame.
  // Translating the window's own origin gives its place on the screen.
  XTranslateCoordinates(display_, window, attributes.root, 0, 0, &g.x, &g.y, &child);
  g.width = attributes.width;
  g.height = attributes.height;
  return g;
}

std::pair<int, int> X11Session::screen_size() {
  const int screen = DefaultScreen(display_);
  return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

void X11Session::wheel(Window window, int x, int y, int notches) {
  move_pointer(window, x, y);
  // X reports wheel steps as clicks of button 4 (up) and button 5 (down). So 3 notches make three
  // clicks of button 4, -2 make two of button 5, and 0 only moves the pointer.
  const unsigned int button = notches > 0 ? 4 : 5;
  for (int i = 0; i < std::abs(notches); ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
  }
  XSync(display_, False);
}

// Asks the program to close its window, as a title bar button would, so it can run its normal
// shutdown. The message goes straight to the window and needs no window manager.
void X11Session::close_window(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

// Gives a value only if both variables are set and the executable exists. The prefix is not
// returned because Program passes the environment on to the child anyway.
std::optional<std::string> windows_exe_with_prefix() {
  const char* exe = std::getenv("ORVANE_WINDOWS_EXE");
  const char* prefix = std::getenv("WINEPREFIX");
  if (exe == nullptr || prefix == nullptr || !std::filesystem::exists(exe)) return std::nullopt;
  return std::string(exe);
}

std::unique_ptr<Program> start_under_wine(const std::string& exe, const std::string& display,
                                          const std::vector<std::string>& args) {
  ProgramOptions options;
  options.args = {exe};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.env["DISPLAY"] = display;
  // Turns off Wine's own debug messages, which would otherwise mix with the program's stderr.
  options.env["WINEDEBUG"] = "-all";
  return std::make_unique<Program>("/usr/bin/wine", options);
}

std::string file_uri(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char byte : path.string()) {
    // Bytes above 127 may be negative as char, which would break both isalnum and the index into
    // the hex digits.
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// Plays the source side of an XDND drag: enter, position, wait for the target's status, drop,
// serve the data, wait for the finish. True only if the target accepted and reported the end
// before the timeout.
bool X11Session::drop_files(Window target, const std::vector<std::filesystem::path>& paths, int x,
                            int y, std::chrono::milliseconds timeout) {
  Display* d = display_;
  const Atom xdnd_aware = XInternAtom(d, "XdndAware", False);
  const Atom xdnd_selection = XInternAtom(d, "XdndSelection", False);
  const Atom xdnd_enter = XInternAtom(d, "XdndEnter", False);
  const Atom xdnd_position = XInternAtom(d, "XdndPosition", False);
  const Atom xdnd_status = XInternAtom(d, "XdndStatus", False);
  const Atom xdnd_drop = XInternAtom(d, "XdndDrop", False);
  const Atom xdnd_finished = XInternAtom(d, "XdndFinished", False);
  const Atom xdnd_leave = XInternAtom(d, "XdndLeave", False);
  const Atom action_copy = XInternAtom(d, "XdndActionCopy", False);
  const Atom uri_list = XInternAtom(d, "text/uri-list", False);

  // The drop target must announce XDND support.
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, target, xdnd_aware, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  XFree(data);

  std::string payload;
  for (const auto& path : paths) payload += file_uri(path) + "\r\n";

  // Never mapped; it exists to own the selection and to receive the target's replies. Ownership is
  // taken before the first message, so the target can ask for the data as soon as it wants.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  XSetSelectionOwner(d, xdnd_selection, source, CurrentTime);

  auto send = [&](Atom message, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    // Each message names the source window first, which is where the target sends its answers.
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &event);
    XFlush(d);
  };

  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(d, target, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
  // The top byte carries protocol version 5. The low bit is clear, so the offered types are the
  // ones listed in the message, here just one.
  send(xdnd_enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
  // Screen coordinates share one value, x in the upper 16 bits: 300,200 is sent as 300 * 65536 +
  // 200.
  send(xdnd_position, 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime,
       static_cast<long>(action_copy));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool accepted = false;
  bool dropped = false;
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == ClientMessage && event.xclient.message_type == xdnd_status) {
        accepted = (event.xclient.data.l[1] & 1) != 0;
        // A target may send several statuses; the flag keeps the drop from being sent twice.
        if (accepted && !dropped) {
          send(xdnd_drop, 0, CurrentTime, 0, 0);
          dropped = true;
        } else if (!accepted) {
          send(xdnd_leave, 0, 0, 0, 0);
          // Ends the loop after a refusal. The result is still false, because accepted is false.
          finished = true;
        }
      } else if (event.type == SelectionRequest) {
        // The target asks for the data: text/uri-list on its property.
        XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None means refused and stays so for types other than the URI list. An answer goes out
        // either way, since the requestor would otherwise keep waiting.
        reply.xselection.property = None;
        if (request.target == uri_list) {
          // The data is stored before the notification is sent, so it is there when the requestor
          // looks.
          XChangeProperty(d, request.requestor, request.property, uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(payload.data()),
                          static_cast<int>(payload.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (event.type == ClientMessage && event.xclient.message_type == xdnd_finished) {
        finished = true;
      }
    }
    if (!finished) std::this_thread::sleep_for(5ms);
  }
  // Destroying the window also gives up the selection it owned.
  XDestroyWindow(d, source);
  XSync(d, False);
  return accepted && dropped && finished;
}

// Grants a window's request unchanged, as a window manager would. All fields are copied, but the
// server applies only those named in the value mask.
void grant_configure_request(Display* display, const XConfigureRequestEvent& request) {
  XWindowChanges changes{};
  changes.x = request.x;
  changes.y = request.y;
  changes.width = request.width;
  changes.height = request.height;
  changes.border_width = request.border_width;
  changes.sibling = request.above;
  changes.stack_mode = request.detail;
  XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
}

// Written like an X geometry string: 800x600+10+20 is 800 by 600 at 10,20.
std::string to_string(const X11Session::Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
         "+" + std::to_string(g.y);
}

bool write_solid_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba colour) {
  std::vector<uint8_t> rgba;
  // Widened to size_t before multiplying, so the byte count is not cut to 32 bits.
  rgba.reserve(size_t{w} * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, 255});
  return test_support::write_png(path, w, h, rgba);
}

bool WindowManager::installed() { return access("/usr/bin/openbox", X_OK) == 0; }

// Starts openbox and waits until it manages the screen. Every early return leaves ok_ unset, so
// callers must test ok() first.
WindowManager::WindowManager(const std::string& display_name) {
  std::string pattern = "/tmp/orvane-wm-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  home_ = pattern;
  ProgramOptions options;
  options.args = {"--sm-disable"};
  options.env["DISPLAY"] = display_name;
  // A private home keeps the user's own openbox settings out of the tests, and the tests' files
  // out of the user's home.
  options.env["HOME"] = home_.string();
  options.env["XDG_CONFIG_HOME"] = (home_ / "config").string();
  options.env["XDG_CACHE_HOME"] = (home_ / "cache").string();
  options.env["XDG_DATA_HOME"] = (home_ / "data").string();
  program_ = std::make_unique<Program>("/usr/bin/openbox", options);
  if (program_->pid() <= 0) return;
  // It manages the screen once its EWMH check window names itself.
  Display* d = XOpenDisplay(display_name.c_str());
  if (d == nullptr) return;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Also stops when openbox exits, so a failed start does not cost the full 20 seconds.
  while (!ok_ && program_->running() && std::chrono::steady_clock::now() < deadline) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1) {
      ok_ = true;
    }
    if (data != nullptr) XFree(data);
    if (!ok_) std::this_thread::sleep_for(20ms);
  }
  XCloseDisplay(d);
}

WindowManager::~WindowManager() {
  // Must come before the removal, as openbox may still use its home while it runs.
  program_.reset();  // ended by its pid
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

ViewerProcess::ViewerProcess(std::vector<std::string> args, const std::string& screen)
    : ViewerProcess(test_support::bin_dir() / "orvane", std::move(args), screen) {}

ViewerProcess::ViewerProcess(const std::filesystem::path& executable, std::vector<std::string> args,
                             const std::string& screen,
                             const std::map<std::string, std::optional<std::string>>& env)
    : server_(screen) {
  start(executable, std::move(args), env);
}

// Records a missing window manager separately, so a test can tell that from one that failed to
// start. The manager is ready before the viewer starts, so it handles the viewer's window from the
// beginning.
ViewerProcess::ViewerProcess(UnderWindowManager, std::vector<std::string> args,
                             const std::string& screen)
    : server_(screen) {
  if (!WindowManager::installed()) {
    window_manager_missing_ = true;
    return;
  }
  if (server_.name().empty()) return;
  window_manager_ = std::make_unique<WindowManager>(server_.name());
  if (!window_manager_->ok()) return;
  start(test_support::bin_dir() / "orvane", std::move(args));
}

// Connects the session before launching, so without a usable display no program is started and
// program_ stays null.
void ViewerProcess::start(const std::filesystem::path& executable, std::vector<std::string> args,
                          const std::map<std::string, std::optional<std::string>>& env) {
  if (server_.name().empty()) return;
  // Harness calls that take no display name use $DISPLAY.
  setenv("DISPLAY", server_.name().c_str(), 1);
  session_ = std::make_unique<X11Session>(server_.name());
  if (!session_->ok()) return;
  ProgramOptions options;
  options.args = std::move(args);
  options.env["DISPLAY"] = server_.name();
  // The software renderer (llvmpipe) starts a rasteriser thread per core; their hand-offs cost CPU
  // time that grows with the core count and the machine's load. Two threads give the viewer the
  // same CPU figures on a 2-core CI machine and on a busy 15-core one.
  if (std::getenv("LP_NUM_THREADS") == nullptr) options.env["LP_NUM_THREADS"] = "2";
  // Applied last, so a caller's entries override the defaults above, and one without a value
  // removes the variable.
  for (const auto& [name, value] : env) options.env[name] = value;
  program_ = std::make_unique<Program>(executable, options);
  if (auto w = session_->find_window_by_pid(program_->pid(), std::chrono::seconds(20)))
    window_ = *w;
}

// Needs a session, so only call it after a successful start.
void ViewerProcess::key(unsigned long keysym) {
  session_->focus(window_);
  session_->key_tap(keysym);
}

// Compares captures taken about every 100 ms and restarts the clock on each change. With still at
// 300 ms and a last change seen at 200 ms, it returns at about 500 ms. On timeout it returns the
// latest capture too, so the result does not tell which case it was.
Screenshot ViewerProcess::wait_until_unchanged(std::chrono::milliseconds still,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Screenshot last = shot();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Screenshot next = shot();
    if (next.pixels != last.pixels) {
      since = std::chrono::steady_clock::now();
      last = std::move(next);
    } else if (std::chrono::steady_clock::now() - since >= still) {
      break;
    }
  }
  return last;
}

// Lets the viewer close normally first and kills it only if it is still running 5 seconds later.
// Without a window there is nothing to ask, and ending the process is left to Program's
// destructor.
ViewerProcess::~ViewerProcess() {
  if (program_ && program_->running() && window_ != 0) {
    session_->close_window(window_);
    if (!program_->wait_exit(std::chrono::seconds(5))) program_->kill_now();
  }
}

}  // namespace orvane::e2e
