// The real viewer converts pictures to the display's profile: under a private Xvfb whose root
// window carries a Display P3 profile in _ICC_PROFILE, an untagged (sRGB) picture reaches the
// screen as lcms2's sRGB-to-P3 numbers; without the property it shows its own numbers; and a
// P3-tagged picture on the sRGB display shows the sRGB colour it was made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "common/temp_folder.hpp"
#include "decode/colour_fixtures.hpp"
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include <X11/Xatom.h>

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
  Program viewer(std::filesystem::path(ORVANE_BIN_DIR) / "orvane", options);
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

}  // namespace
}  // namespace orvane::e2e
