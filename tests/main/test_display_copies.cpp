// A large picture in the viewer: its display copy (the picture reduced to the drawn size) is on
// screen first, the full picture follows in strips over several frames (none in a frame answering
// input), both with the whole picture's source size; a settled zoom gets a copy of its own;
// stepping away stops both.
#include <gtest/gtest.h>

#include <cmath>

#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::Rgba;

constexpr uint32_t WIDTH = 3000;  // 36 MB of RGBA: uploaded in strips
constexpr uint32_t HEIGHT = 3000;

uint8_t red_of(const shell::TextureHandle& texture) {
  const auto& pixels = texture.headless_pixels();
  return pixels.empty() ? 0 : pixels[0];
}

// The picture's drawn size in points (the headless shell has one pixel per point unless told).
std::pair<float, float> drawn_size(ViewerApp& app, const testing::ViewerHarness& harness) {
  const shell::Rect area = harness.view_area();
  const ViewRect rect =
      app.picture_rect(ViewRect{Vec2{area.min.x, area.min.y}, Vec2{area.max.x, area.max.y}});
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

// On a display of two device pixels per point the fitted picture's copy has the view's device
// pixels (sharp, not a copy at the size in points stretched twice), the status line names the
// zoom in device pixels, and "原始尺寸" shows every picture pixel on one device pixel.
TEST(DisplayCopies, AtTwoPixelsPerPointTheFittedCopyHasTheViewsDevicePixels) {
  testing::TempFolder folder;
  folder.write("big.png", testing::solid_png(WIDTH, HEIGHT, Rgba{60, 0, 0, 255}));
  testing::ViewerHarness harness(folder.path() / "big.png");
  harness.shell().set_pixels_per_point(2.0f);
  ViewerApp& app = harness.app();
  ASSERT_TRUE(harness.run_until([&] { return app.texture.has_value(); }));
  const shell::Rect area = harness.view_area();
  const float fitted = std::min(area.width(), area.height()) * 2.0f / static_cast<float>(HEIGHT);
  EXPECT_FLOAT_EQ(app.pixels_per_point, 2.0f);
  EXPECT_NEAR(app.view.zoom, fitted, 1e-4f);
  ASSERT_TRUE(harness.run_until([&] {
    return app.display_texture && std::fabs(static_cast<float>(app.display_texture->height()) -
                                            std::min(area.width(), area.height()) * 2.0f) <= 1.0f;
  })) << "no copy at the view's device size";
  const std::string percent = std::to_string(std::lround(fitted * 100.0f)) + "%";
  EXPECT_NE(app.status_line().find("    " + percent + "    "), std::string::npos)
      << app.status_line();

  shell::ScriptedFrame one;
  one.key_presses = {testing::press(shell::Key::Num1)};
  harness.frame(one);
  EXPECT_FLOAT_EQ(app.view.zoom, 1.0f);
  const auto [w, h] = drawn_size(app, harness);
  EXPECT_FLOAT_EQ(w * 2.0f, static_cast<float>(WIDTH));
  EXPECT_FLOAT_EQ(h * 2.0f, static_cast<float>(HEIGHT));
  EXPECT_NE(app.status_line().find("    100%    "), std::string::npos) << app.status_line();
}

// How many strips of the full picture are up so far.
size_t strips_up(const ViewerApp& app) {
  return app.texture_upload ? app.texture_upload->texture().pieces().size() : 0;
}

TEST(DisplayCopies, TheFullPictureGoesUpInBoundedStripsAndLeavesFramesAnsweringInputAlone) {
  constexpr uint32_t side = 4000;  // 64 MB of RGBA: many frames of strips
  testing::TempFolder folder;
  folder.write("big.png", testing::solid_png(side, side, Rgba{70, 0, 0, 255}));
  testing::ViewerHarness harness(folder.path() / "big.png");
  ViewerApp& app = harness.app();
  ASSERT_TRUE(harness.run_until([&] { return strips_up(app) > 0; }));

  // A frame that answers input (the pointer arriving over the view) puts no strip up; the next
  // one goes on.
  shell::ScriptedFrame pointer;
  pointer.pointer = shell::Point{500.0f, 400.0f};
  size_t before = strips_up(app);
  harness.frame(pointer);
  ASSERT_TRUE(app.texture_upload.has_value()) << "the picture went up in too few frames to tell";
  EXPECT_EQ(strips_up(app), before) << "a strip went up in a frame answering input";
  harness.frame(pointer);
  EXPECT_GT(strips_up(app), before);

  // Input in every frame (a drag) still leaves every other frame to the upload.
  before = strips_up(app);
  for (int i = 0; i < 6 && app.texture_upload; ++i) {
    pointer.pointer = shell::Point{500.0f + static_cast<float>(i), 400.0f};
    harness.frame(pointer);
  }
  if (app.texture_upload) {
    EXPECT_GE(strips_up(app), before + 3);
  }

  ASSERT_TRUE(harness.run_until([&] { return app.texture.has_value(); }));
  EXPECT_EQ(app.texture->headless_pixels()[size_t{side} * side * 4 - 4], 70) << "last row";
  // No strip holds more than the bound: its texture and its rows of the CPU copy exist at once.
  const size_t bound_rows = shell::StripPacer::MAX_STRIP_BYTES / (size_t{side} * 4);
  for (const shell::TextureHandle::Piece& piece : app.texture->pieces()) {
    EXPECT_LE(std::lround((piece.bottom - piece.top) * side), static_cast<long>(bound_rows));
  }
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
