// The real viewer converts pictures to the display's profile: under a private Xvfb whose root
// window carries a Display P3 profile in _ICC_PROFILE, an untagged (sRGB) picture reaches the
// screen as lcms2's sRGB-to-P3 numbers; without the property it shows its own numbers; and a
// P3-tagged picture on the sRGB display shows the sRGB colour it was made from. The profile is
// followed while the viewer runs: a change of the property of the window's monitor, or a move
// of the window to a monitor with another profile (two XRandR monitors defined on the Xvfb
// screen), reaches the screen within a second, and following it costs nothing while idle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/temp_folder.hpp"
#include "decode/colour_fixtures.hpp"
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include "common/build_paths.hpp"
#include "e2e/support_x11.hpp"

namespace orvane::e2e {
namespace {

namespace ct = decode::colour_testing;

constexpr uint8_t SRGB_COLOUR[3] = {40, 190, 110};

// A flat RGB PNG of one colour (the fixtures' 64 x 48), with the profile when given.
void write_flat_png(const std::filesystem::path& path, const uint8_t rgb[3], const ct::Bytes& icc) {
  ct::Bytes samples;
  for (uint32_t i = 0; i < ct::WIDTH * ct::HEIGHT; ++i) samples.insert(samples.end(), rgb, rgb + 3);
  ct::write_file(path, ct::encode_png_rgb(samples, 8, {icc}));
}

// The colour at the middle of the viewer's window showing the file, on an X server whose root
// window has the given _ICC_PROFILE (none when empty).
std::optional<Rgba> shown_colour(const std::filesystem::path& picture, const ct::Bytes& display) {
  PrivateXServer server("1280x1024x24");
  if (server.name().empty()) return std::nullopt;
  // This connection stays open while the viewer runs, so the server keeps the property.
  X11Session session(server.name());
  if (!session.ok()) return std::nullopt;
  if (!display.empty()) {
    const Atom atom = XInternAtom(session.display(), "_ICC_PROFILE", False);
    XChangeProperty(session.display(), DefaultRootWindow(session.display()), atom, XA_CARDINAL, 8,
                    PropModeReplace, display.data(), static_cast<int>(display.size()));
    session.sync();
  }
  ProgramOptions options;
  options.args = {picture.string()};
  options.env["DISPLAY"] = server.name();
  if (std::getenv("LP_NUM_THREADS") == nullptr) options.env["LP_NUM_THREADS"] = "2";
  Program viewer(test_support::bin_dir() / "orvane", options);
  const auto window = session.find_window_by_pid(viewer.pid(), std::chrono::seconds(20));
  if (!window) return std::nullopt;
  viewer.wait_until_cpu_quiet();
  const Screenshot shot = session.screenshot(*window);
  const Rgba middle = shot.at(shot.width / 2, shot.height / 2);
  session.close_window(*window);
  if (!viewer.wait_exit(std::chrono::seconds(5))) viewer.kill_now();
  return middle;
}

void expect_near(const Rgba& got, const uint8_t want[3], const char* what) {
  EXPECT_NEAR(got.r, want[0], 2) << what;
  EXPECT_NEAR(got.g, want[1], 2) << what;
  EXPECT_NEAR(got.b, want[2], 2) << what;
}

TEST(DisplayProfileWindow, PicturesAreShownInTheDisplaysColours) {
  test_support::TempFolder dir;
  const ct::Bytes p3 = ct::profile_of(ct::Space::DisplayP3);
  const ct::Bytes p3_numbers = ct::convert({}, TYPE_RGB_8, p3, TYPE_RGB_8, SRGB_COLOUR, 1, 3);
  ASSERT_GT(std::abs(p3_numbers[0] - SRGB_COLOUR[0]), 10);

  write_flat_png(dir / "untagged.png", SRGB_COLOUR, {});
  write_flat_png(dir / "p3.png", p3_numbers.data(), p3);

  const auto plain = shown_colour(dir / "untagged.png", {});
  ASSERT_TRUE(plain) << "no viewer window";
  expect_near(*plain, SRGB_COLOUR, "untagged picture, sRGB display");

  const auto on_p3 = shown_colour(dir / "untagged.png", p3);
  ASSERT_TRUE(on_p3) << "no viewer window";
  expect_near(*on_p3, p3_numbers.data(), "untagged picture, Display P3 display");

  const auto tagged = shown_colour(dir / "p3.png", {});
  ASSERT_TRUE(tagged) << "no viewer window";
  expect_near(*tagged, SRGB_COLOUR, "Display P3 picture, sRGB display");
}

// ---- following the profile while running ------------------------------------------------------

using Clock = std::chrono::steady_clock;

constexpr uint8_t SRGB_RED[3] = {255, 0, 0};

bool near_colour(const Rgba& got, const uint8_t want[3]) {
  return std::abs(got.r - want[0]) <= 2 && std::abs(got.g - want[1]) <= 2 &&
         std::abs(got.b - want[2]) <= 2;
}

void set_root_property(X11Session& session, const std::string& name, const ct::Bytes& bytes) {
  Display* display = session.display();
  const Atom atom = XInternAtom(display, name.c_str(), False);
  if (bytes.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), atom);
  } else {
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace,
                    bytes.data(), static_cast<int>(bytes.size()));
  }
  session.sync();
}

// The viewer showing a flat sRGB red picture, on a private server of the given size.
class RedViewer {
 public:
  RedViewer(const std::string& screen, const std::function<void(X11Session&)>& before_start)
      : server_(screen) {
    if (server_.name().empty()) return;
    session_ = std::make_unique<X11Session>(server_.name());
    if (!session_->ok()) return;
    before_start(*session_);
    write_flat_png(dir_ / "red.png", SRGB_RED, {});
    ProgramOptions options;
    options.args = {(dir_ / "red.png").string()};
    options.env["DISPLAY"] = server_.name();
    if (std::getenv("LP_NUM_THREADS") == nullptr) options.env["LP_NUM_THREADS"] = "2";
    program_ = std::make_unique<Program>(test_support::bin_dir() / "orvane", options);
    if (auto window = session_->find_window_by_pid(program_->pid(), std::chrono::seconds(20))) {
      window_ = *window;
    }
  }
  ~RedViewer() {
    if (window_ != 0) session_->close_window(window_);
    if (program_ && !program_->wait_exit(std::chrono::seconds(5))) program_->kill_now();
  }

  bool ok() const { return window_ != 0; }
  X11Session& x() { return *session_; }
  Program& program() { return *program_; }
  Window window() const { return window_; }
  Rgba middle() {
    const Screenshot shot = session_->screenshot(window_);
    return shot.at(shot.width / 2, shot.height / 2);
  }
  // Polls the window's middle until it shows the colour; the time that took, or nothing when it
  // did not within the limit.
  std::optional<std::chrono::duration<double>> time_until(const uint8_t want[3],
                                                          Clock::time_point since,
                                                          std::chrono::milliseconds limit) {
    while (Clock::now() - since < limit) {
      if (near_colour(middle(), want)) return Clock::now() - since;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (near_colour(middle(), want)) return Clock::now() - since;
    return std::nullopt;
  }

 private:
  PrivateXServer server_;
  test_support::TempFolder dir_;
  std::unique_ptr<X11Session> session_;
  std::unique_ptr<Program> program_;
  Window window_ = 0;
};

// The goal: a new profile is on screen within a second.
constexpr std::chrono::milliseconds FOLLOW_LIMIT{1000};

std::string ms(std::chrono::duration<double> d) { return std::to_string(d.count() * 1000.0); }

// _ICC_PROFILE set, replaced and removed while the viewer shows a picture: each reaches the
// screen within a second, the picture decoded again for it. While idle, and while other root
// window properties change, the viewer uses no CPU.
TEST(DisplayProfileWindow, AProfileChangeWhileRunningReachesTheScreen) {
  RedViewer viewer("1280x1024x24", [](X11Session&) {});
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  ASSERT_TRUE(viewer.program().wait_until_cpu_quiet());
  ASSERT_TRUE(near_colour(viewer.middle(), SRGB_RED)) << "not the sRGB red at the start";
  const ct::Bytes adobe = ct::profile_of(ct::Space::AdobeRgb);
  const ct::Bytes p3 = ct::profile_of(ct::Space::DisplayP3);
  const ct::Bytes on_adobe = ct::convert({}, TYPE_RGB_8, adobe, TYPE_RGB_8, SRGB_RED, 1, 3);
  const ct::Bytes on_p3 = ct::convert({}, TYPE_RGB_8, p3, TYPE_RGB_8, SRGB_RED, 1, 3);
  ASSERT_GT(255 - on_adobe[0], 20);

  struct Step {
    const char* name;
    const ct::Bytes& profile;
    const uint8_t* shown;
  };
  const ct::Bytes none;
  const Step steps[] = {
      {"Adobe RGB set", adobe, on_adobe.data()},
      {"Display P3 in its place", p3, on_p3.data()},
      {"property removed", none, SRGB_RED},
  };
  for (const Step& step : steps) {
    const auto since = Clock::now();
    set_root_property(viewer.x(), "_ICC_PROFILE", step.profile);
    const auto took = viewer.time_until(step.shown, since, FOLLOW_LIMIT);
    EXPECT_TRUE(took) << step.name << ": still " << int{viewer.middle().r} << ","
                      << int{viewer.middle().g} << "," << int{viewer.middle().b} << " after "
                      << FOLLOW_LIMIT.count() << " ms";
    if (took) RecordProperty(std::string("follow_ms_") + std::to_string(&step - steps), ms(*took));
  }

  // Idle, then with 200 changes of an unrelated root property: no frame, no decode, no CPU to
  // speak of (the system events are dropped by the filter before they reach the loop).
  ASSERT_TRUE(viewer.program().wait_until_cpu_quiet());
  const auto idle_before = viewer.program().cpu_time();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double idle = (viewer.program().cpu_time() - idle_before).count();
  const auto busy_before = viewer.program().cpu_time();
  for (int i = 0; i < 200; ++i) {
    set_root_property(viewer.x(), "_ORVANE_TEST_UNRELATED", ct::Bytes(64, static_cast<uint8_t>(i)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double unrelated = (viewer.program().cpu_time() - busy_before).count();
  // One clock tick is 10 ms.
  EXPECT_LE(idle, 0.011) << "CPU seconds over 2 s of idleness";
  EXPECT_LE(unrelated, 0.021) << "CPU seconds while another root property changed 200 times";
  RecordProperty("idle_cpu_seconds_2s", std::to_string(idle));
  RecordProperty("unrelated_property_cpu_seconds", std::to_string(unrelated));
}

// Two monitors side by side on one Xvfb screen (XRandR 1.5 monitors: the left one takes the
// screen's output), the right one with an Adobe RGB profile in _ICC_PROFILE_n (n its place in
// XRandR's list): the window moved onto it shows the picture for that profile within a second,
// and moved back, in sRGB again.
TEST(DisplayProfileWindow, FollowsTheMonitorTheWindowIsOn) {
  const ct::Bytes adobe = ct::profile_of(ct::Space::AdobeRgb);
  std::optional<int> right_index;
  RedViewer viewer("2560x1024x24", [&](X11Session& session) {
    Display* display = session.display();
    const Window root = DefaultRootWindow(display);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (monitors == nullptr || count < 1 || monitors[0].noutput < 1) return;
    const RROutput output = monitors[0].outputs[0];
    XRRFreeMonitors(monitors);
    // Each 1280 x 1024 pixels, 340 x 270 mm.
    struct Place {
      const char* name;
      int x;
      bool takes_output;
    };
    for (const Place& place : {Place{"ORVANE-LEFT", 0, true}, Place{"ORVANE-RIGHT", 1280, false}}) {
      XRRMonitorInfo* monitor = XRRAllocateMonitor(display, place.takes_output ? 1 : 0);
      monitor->name = XInternAtom(display, place.name, False);
      monitor->x = place.x;
      monitor->y = 0;
      monitor->width = 1280;
      monitor->height = 1024;
      monitor->mwidth = 340;
      monitor->mheight = 270;
      if (place.takes_output) monitor->outputs[0] = output;
      XRRSetMonitor(display, root, monitor);
      XFree(monitor);
    }
    session.sync();
    monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; monitors != nullptr && i < count; ++i) {
      if (monitors[i].x == 1280) right_index = i;
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    if (!right_index || count != 2) return;
    set_root_property(
        session,
        *right_index == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(*right_index), adobe);
  });
  ASSERT_TRUE(right_index) << "no second XRandR monitor on this X server";
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  ASSERT_TRUE(viewer.program().wait_until_cpu_quiet());
  Display* display = viewer.x().display();
  XMoveWindow(display, viewer.window(), 0, 0);
  viewer.x().sync();
  const ct::Bytes on_adobe = ct::convert({}, TYPE_RGB_8, adobe, TYPE_RGB_8, SRGB_RED, 1, 3);
  ASSERT_TRUE(viewer.time_until(SRGB_RED, Clock::now(), FOLLOW_LIMIT))
      << "not the sRGB red on the left monitor";

  struct Move {
    const char* name;
    int x;
    const uint8_t* shown;
  };
  const Move moves[] = {
      {"onto the right monitor", 1400, on_adobe.data()},
      {"back onto the left monitor", 20, SRGB_RED},
  };
  for (const Move& move : moves) {
    const auto since = Clock::now();
    XMoveWindow(display, viewer.window(), move.x, 0);
    viewer.x().sync();
    const auto took = viewer.time_until(move.shown, since, FOLLOW_LIMIT);
    EXPECT_TRUE(took) << move.name << ": still " << int{viewer.middle().r} << ","
                      << int{viewer.middle().g} << "," << int{viewer.middle().b};
    if (took) RecordProperty(std::string("move_ms_") + std::to_string(&move - moves), ms(*took));
  }
}

}  // namespace
}  // namespace orvane::e2e
