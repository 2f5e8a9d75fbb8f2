// A large picture in the viewer: its display copy (the picture reduced to the drawn size) is on
// screen first, the full picture follows a strip per frame, both with the whole picture's source
// size; a settled zoom gets a copy of its own; stepping away stops both.
#include <gtest/gtest.h>

#include <cmath>

#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::Rgba;

constexpr uint32_t WIDTH = 3000;   // 36 MB of RGBA: uploaded in strips
constexpr uint32_t HEIGHT = 3000;

uint8_t red_of(const shell::TextureHandle& texture) {
  const auto& pixels = texture.headless_pixels();
  return pixels.empty() ? 0 : pixels[0];
}

// The picture's drawn size in device pixels (the headless shell has one pixel per point).
std::pair<float, float> drawn_size(ViewerApp& app, const testing::ViewerHarness& harness) {
  const shell::Rect area = harness.view_area();
  const ViewRect rect = app.picture_rect(ViewRect{Vec2{area.min.x, area.min.y},
                                                  Vec2{area.max.x, area.max.y}});
  return {rect.max.x - rect.min.x, rect.max.y - rect.min.y};
}

TEST(DisplayCopies, CopyFirstThenTheFullPictureEachWithTheWholeSourceSize) {
  testing::TempFolder folder;
  folder.write("big.png", testing::solid_png(WIDTH, HEIGHT, Rgba{90, 0, 0, 255}));
  testing::ViewerHarness harness(folder.path() / "big.png");
  ViewerApp& app = harness.app();

  ASSERT_TRUE(harness.run_until([&] { return app.display_texture.has_value(); }));
  EXPECT_FALSE(app.texture.has_value()) << "the copy is on screen before the full picture";
  EXPECT_EQ(app.source_size.width, WIDTH);
  EXPECT_EQ(app.source_size.height, HEIGHT);
  EXPECT_LT(app.display_texture->width(), WIDTH);
  EXPECT_EQ(red_of(*app.display_texture), 90);
  EXPECT_FALSE(app.placeholder_text().has_value());

  ASSERT_TRUE(harness.run_until([&] { return app.texture.has_value(); }));
  EXPECT_EQ(app.texture->width(), WIDTH);
  EXPECT_EQ(app.texture->height(), HEIGHT);
  EXPECT_EQ(app.texture->headless_pixels().size(), size_t{WIDTH} * HEIGHT * 4);
  EXPECT_EQ(app.texture->headless_pixels()[size_t{WIDTH} * HEIGHT * 4 - 4], 90) << "last row";
  EXPECT_EQ(app.source_size.width, WIDTH);
  EXPECT_EQ(app.source_size.height, HEIGHT);

  // Once the fit has settled, the copy is made for exactly the drawn size and painted.
  ASSERT_TRUE(harness.run_until([&] {
    const auto [w, h] = drawn_size(app, harness);
    return app.display_texture &&
           std::fabs(static_cast<float>(app.display_texture->width()) - w) <= 1.0f &&
           std::fabs(static_cast<float>(app.display_texture->height()) - h) <= 1.0f;
  }));
  const auto [w, h] = drawn_size(app, harness);
  EXPECT_EQ(app.texture_to_paint(w, h), &*app.display_texture);
  // Enlarged past its own size, the full picture is painted.
  EXPECT_EQ(app.texture_to_paint(WIDTH * 2.0f, HEIGHT * 2.0f), &*app.texture);
}

TEST(DisplayCopies, ASettledZoomGetsACopyOfItsOwnSize) {
  testing::TempFolder folder;
  folder.write("big.png", testing::solid_png(WIDTH, HEIGHT, Rgba{60, 0, 0, 255}));
  testing::ViewerHarness harness(folder.path() / "big.png");
  ViewerApp& app = harness.app();
  ASSERT_TRUE(harness.run_until([&] { return app.texture.has_value(); }));
  // Three steps out in one go make one copy for the zoom they end at.
  for (int i = 0; i < 3; ++i) {
    shell::ScriptedFrame minus;
    minus.key_presses = {testing::press(shell::Key::Minus)};
    harness.frame(minus);
  }
  const float zoom = app.view.zoom;
  ASSERT_TRUE(harness.run_until([&] {
    const auto [w, h] = drawn_size(app, harness);
    return app.display_texture &&
           std::fabs(static_cast<float>(app.display_texture->width()) - w) <= 1.0f &&
           std::fabs(static_cast<float>(app.display_texture->height()) - h) <= 1.0f;
  }));
  EXPECT_FLOAT_EQ(app.view.zoom, zoom);
  EXPECT_NEAR(app.display_texture->width(), WIDTH * zoom, 1.0);
  EXPECT_EQ(red_of(*app.display_texture), 60);
  // Settled: nothing more is scheduled, the window goes idle.
  harness.frame();
  EXPECT_FALSE(app.display_copy_due.has_value());
}

TEST(DisplayCopies, SteppingAwayStopsBothTheCopyAndTheFullPicture) {
  testing::TempFolder folder;
  folder.write("a.png", testing::solid_png(WIDTH, HEIGHT, Rgba{10, 0, 0, 255}));
  folder.write("b.png", testing::solid_png(WIDTH, HEIGHT, Rgba{20, 0, 0, 255}));
  testing::ViewerHarness harness(folder.path() / "a.png");
  ViewerApp& app = harness.app();
  ASSERT_TRUE(harness.run_until([&] { return app.files.size() == 2; }));
  shell::ScriptedFrame right;
  right.key_presses = {testing::press(shell::Key::Right)};
  harness.frame(right);
  bool saw_old = false;
  ASSERT_TRUE(harness.run_until([&] {
    if (app.display_texture && red_of(*app.display_texture) == 10) saw_old = true;
    if (app.texture && red_of(*app.texture) == 10) saw_old = true;
    return app.texture.has_value() && !app.texture_upload;
  }));
  EXPECT_FALSE(saw_old) << "nothing of the picture stepped away from reaches the screen";
  EXPECT_EQ(red_of(*app.texture), 20);
  ASSERT_TRUE(app.display_texture.has_value());
  EXPECT_EQ(red_of(*app.display_texture), 20);
}

}  // namespace
}  // namespace orvane::app
