// The display profile changes while a picture is on screen (the window moved to another monitor,
// or that monitor's profile changed): the picture is decoded again for the new profile and
// replaces the old pixels in place, the view (zoom and pan) as it was; a display copy in the old
// colours does not outlive the change. Profiles are made with lcms2 (Adobe RGB).
#include <gtest/gtest.h>

#include <string>

#include "decode/colour_fixtures.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

namespace ct = decode::colour_testing;
using testing::Rgba;

uint8_t red_of(const shell::TextureHandle& texture) {
  const auto& pixels = texture.headless_pixels();
  return pixels.empty() ? 0 : pixels[0];
}

// Within a step of rounding (lcms2's optimised 8-bit path against the viewer's own).
bool about(uint8_t got, uint8_t want) { return std::abs(int{got} - int{want}) <= 1; }

// What lcms2 makes of sRGB (r, 0, 0) for an Adobe RGB display.
uint8_t adobe_red(uint8_t r) {
  const uint8_t rgb[3] = {r, 0, 0};
  return ct::convert({}, TYPE_RGB_8, ct::profile_of(ct::Space::AdobeRgb), TYPE_RGB_8, rgb, 1, 3)[0];
}

struct FollowCase {
  const char* name;
  std::filesystem::path file;
  uint8_t red;  // the sRGB red of the picture
};

// A picture smaller than the view, a large one that has a display copy, and an SVG (rendered at
// the zoom it is drawn with): zoomed in and panned, then the profile changes twice.
TEST(DisplayProfileFollow, ThePictureIsDecodedAgainAndTheViewStays) {
  testing::TempFolder folder;
  const FollowCase cases[] = {
      {"small", folder.write("small.png", testing::solid_png(40, 30, Rgba{250, 0, 0, 255})), 250},
      {"large", folder.write("large.png", testing::solid_png(2400, 1800, Rgba{200, 0, 0, 255})),
       200},
      {"svg",
       folder.write("red.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" )"
                               R"(height="30"><rect width="40" height="30" fill="#f00"/></svg>)"),
       255},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ViewerHarness harness(c.file);
    ViewerApp& app = harness.app();
    ASSERT_TRUE(harness.run_until([&] { return app.texture && red_of(*app.texture) == c.red; }));
    const auto frame_with = [&](std::vector<shell::KeyPress> keys, shell::Point at, bool down) {
      shell::ScriptedFrame input;
      input.key_presses = std::move(keys);
      input.pointer = at;
      input.primary_down = down;
      harness.frame(input);
    };
    // Zoomed in with the Plus key, then dragged by (30, 20).
    frame_with({testing::press(shell::Key::Plus)}, shell::Point{500, 400}, false);
    frame_with({}, shell::Point{500, 400}, true);
    frame_with({}, shell::Point{530, 420}, true);
    frame_with({}, shell::Point{530, 420}, false);
    // Whatever the zoom brought (an SVG's re-render, a display copy of the drawn size) settles.
    ASSERT_TRUE(harness.run_until(
        [&] { return !app.svg_rerender_due && !app.display_copy_due && !app.texture_upload; }));
    harness.run_until([] { return false; }, std::chrono::milliseconds(400));
    const ViewState view = app.view;
    const uint32_t texture_width = app.texture->width();
    ASSERT_FALSE(view.fit);
    ASSERT_NE(view.pan.x, 0.0f);

    const uint8_t converted = adobe_red(c.red);
    ASSERT_LT(converted + 10, c.red);
    const ct::Bytes adobe = ct::profile_of(ct::Space::AdobeRgb);
    harness.shell().set_display_profile(adobe);
    ASSERT_TRUE(harness.run_until([&] {
      return app.texture && about(red_of(*app.texture), converted) && !app.texture_upload &&
             (!app.display_texture || about(red_of(*app.display_texture), converted));
    })) << "picture red "
        << int{app.texture ? red_of(*app.texture) : 0};
    EXPECT_EQ(app.view.zoom, view.zoom);
    EXPECT_EQ(app.view.pan.x, view.pan.x);
    EXPECT_EQ(app.view.pan.y, view.pan.y);
    EXPECT_FALSE(app.view.fit);
    EXPECT_EQ(app.texture->width(), texture_width) << "rendered at the zoom it is drawn with";
    EXPECT_FALSE(app.error_text.has_value());

    // Back to an sRGB display (the property removed): the picture's own numbers again.
    harness.shell().set_display_profile({});
    ASSERT_TRUE(harness.run_until([&] {
      return app.texture && red_of(*app.texture) == c.red && !app.texture_upload &&
             (!app.display_texture || red_of(*app.display_texture) == c.red);
    }));
    EXPECT_EQ(app.view.zoom, view.zoom);
    EXPECT_EQ(app.view.pan.x, view.pan.x);
  }
}

// Without a picture (nothing opened, or one that ended in its error text) a profile change
// starts no decode.
TEST(DisplayProfileFollow, NothingToDecodeWithoutAPicture) {
  testing::TempFolder folder;
  const std::filesystem::path broken = folder.write("broken.png", "not a picture at all");
  for (const std::optional<std::filesystem::path>& opened :
       {std::optional<std::filesystem::path>{}, std::optional<std::filesystem::path>{broken}}) {
    testing::ViewerHarness harness(opened);
    ViewerApp& app = harness.app();
    if (opened) {
      ASSERT_TRUE(harness.run_until([&] { return app.error_text.has_value(); }));
    }
    harness.frame();
    const void* load = app.pending_load ? app.pending_load->cancel.get() : nullptr;
    harness.shell().set_display_profile(ct::profile_of(ct::Space::AdobeRgb));
    harness.frame();
    EXPECT_EQ(app.pending_load ? app.pending_load->cancel.get() : nullptr, load);
    EXPECT_EQ(app.error_text.has_value(), opened.has_value());
  }
}

}  // namespace
}  // namespace orvane::app
