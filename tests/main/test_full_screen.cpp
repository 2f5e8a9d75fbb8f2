// Full screen through the headless shell: F11 and a double-click on the picture toggle it, Escape
// leaves it and does nothing else; the view keeps its zoom mode (a fitted picture refits to the
// monitor, a zoomed one keeps zoom and pan); a double-click pans nothing and is one click on an
// arrow. The shell's display takes the monitor's size after the frame that asked for it.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"
#include "main/texts.hpp"

namespace orvane::app {
namespace {

using shell::Key;
using testing::press;
using testing::Rgba;

constexpr float kMonitorWidth = 1920.0f;
constexpr float kMonitorHeight = 1200.0f;

// A folder of three 3000 x 1000 pictures (wider than any view: fitted, the view's width limits
// them), red byte 1, 2, 3; the harness opens the first.
struct Wide {
  testing::TempFolder temp;
  std::unique_ptr<testing::ViewerHarness> harness;
  Wide() {
    for (uint8_t i = 1; i <= 3; ++i) {
      temp.write("w" + std::to_string(i) + ".png",
                 testing::solid_png(3000, 1000, Rgba{i, 0, 0, 255}));
    }
    harness = std::make_unique<testing::ViewerHarness>(temp.path());
    harness->shell().set_monitor_size(kMonitorWidth, kMonitorHeight);
  }
  ViewerApp& app() { return harness->app(); }
  void keys(std::vector<shell::KeyPress> presses) {
    shell::ScriptedFrame f;
    f.key_presses = std::move(presses);
    harness->frame(f);
    harness->frame();  // laid out at the new size
  }
  // The zoom that fits the picture into the view area of the last frame.
  float fitted_zoom() const {
    const shell::Rect area = harness->view_area();
    return std::min({area.width() / 3000.0f, area.height() / 1000.0f, 1.0f});
  }
  // Two quick clicks at a point: hover, press, release, the press that completes the double-click
  // (held for `held` more frames, the pointer moving by `drag` in each), release.
  void double_click(shell::Point at, int held = 0, shell::Point drag = {}) {
    shell::ScriptedFrame f;
    f.pointer = at;
    harness->frame(f);
    f.primary_down = true;
    harness->frame(f);
    f.primary_down = false;
    harness->frame(f);
    f.primary_down = true;
    f.double_click = true;
    harness->frame(f);
    f.double_click = false;
    for (int i = 0; i < held; ++i) {
      f.pointer = shell::Point{f.pointer->x + drag.x, f.pointer->y + drag.y};
      harness->frame(f);
    }
    f.primary_down = false;
    harness->frame(f);
    harness->frame(f);
  }
  shell::Point centre() const {
    const shell::Rect area = harness->view_area();
    return shell::Point{area.center().x, area.center().y};
  }
};

TEST(FullScreen, F11CoversTheMonitorAndRefitsEscapeGivesTheWindowBack) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.harness->frame();
  const float windowed_zoom = w.app().view.zoom;
  EXPECT_FLOAT_EQ(windowed_zoom, w.fitted_zoom());
  EXPECT_FALSE(w.harness->shell().full_screen());

  w.keys({press(Key::F11)});
  EXPECT_TRUE(w.harness->shell().full_screen());
  EXPECT_FLOAT_EQ(w.harness->shell().width(), kMonitorWidth);
  EXPECT_FLOAT_EQ(w.harness->shell().height(), kMonitorHeight);
  EXPECT_TRUE(w.app().view.fit);
  EXPECT_FLOAT_EQ(w.app().view.zoom, w.fitted_zoom()) << "refitted to the monitor";
  EXPECT_GT(w.app().view.zoom, windowed_zoom * 1.5f);
  EXPECT_EQ(w.app().current_index, 0u) << "the same picture";
  // The toolbar and the status line stay: the view area lies between them.
  EXPECT_GT(w.harness->view_area().min.y, 20.0f);
  EXPECT_LT(w.harness->view_area().max.y, kMonitorHeight - 16.0f);

  w.keys({press(Key::Escape)});
  EXPECT_FALSE(w.harness->shell().full_screen());
  EXPECT_FLOAT_EQ(w.harness->shell().width(), 1100.0f);
  EXPECT_FLOAT_EQ(w.harness->shell().height(), 760.0f);
  EXPECT_FLOAT_EQ(w.app().view.zoom, windowed_zoom);

  // F11 toggles back, too.
  w.keys({press(Key::F11)});
  EXPECT_TRUE(w.harness->shell().full_screen());
  w.keys({press(Key::F11)});
  EXPECT_FALSE(w.harness->shell().full_screen());
  EXPECT_FLOAT_EQ(w.harness->shell().width(), 1100.0f);
}

TEST(FullScreen, EscapeDoesNothingElse) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.app().zoom_step(ZOOM_STEP, Clock::now());
  w.app().pan_by(Vec2{30, -20});
  const ViewState view = w.app().view;
  const ImTextureID texture = w.app().texture->id();
  for (const bool full : {false, true}) {
    if (full) w.keys({press(Key::F11)});
    w.keys({press(Key::Escape), press(Key::Escape, false, false, false, true)});
    EXPECT_FALSE(w.harness->shell().full_screen());
    EXPECT_EQ(w.app().current_index, 0u);
    ASSERT_TRUE(w.app().texture.has_value());
    EXPECT_EQ(w.app().texture->id(), texture) << "no new load";
    EXPECT_FALSE(w.app().view.fit);
    EXPECT_FLOAT_EQ(w.app().view.zoom, view.zoom) << "full screen before: " << full;
    EXPECT_FLOAT_EQ(w.app().view.pan.x, view.pan.x);
    EXPECT_FLOAT_EQ(w.app().view.pan.y, view.pan.y);
    EXPECT_EQ(w.harness->file_dialogs + w.harness->folder_dialogs, 0);
  }
}

TEST(FullScreen, AZoomedPictureKeepsItsZoomAndPan) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.app().show_actual_size();
  w.app().pan_by(Vec2{-120, 45});
  w.keys({press(Key::F11)});
  ASSERT_TRUE(w.harness->shell().full_screen());
  EXPECT_FALSE(w.app().view.fit);
  EXPECT_FLOAT_EQ(w.app().view.zoom, 1.0f);
  EXPECT_FLOAT_EQ(w.app().view.pan.x, -120.0f);
  EXPECT_FLOAT_EQ(w.app().view.pan.y, 45.0f);
  w.keys({press(Key::Escape)});
  EXPECT_FLOAT_EQ(w.app().view.zoom, 1.0f);
  EXPECT_FLOAT_EQ(w.app().view.pan.x, -120.0f);
}

TEST(FullScreen, ADoubleClickOnThePictureTogglesAndPansNothing) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.harness->frame();
  // Held after the double-click and moved by 40 points over four frames: no pan.
  w.double_click(w.centre(), 4, shell::Point{10, 6});
  EXPECT_TRUE(w.harness->shell().full_screen());
  w.harness->frame();
  EXPECT_TRUE(w.app().view.fit);
  EXPECT_FLOAT_EQ(w.app().view.pan.x, 0.0f);
  EXPECT_FLOAT_EQ(w.app().view.pan.y, 0.0f);
  EXPECT_FLOAT_EQ(w.app().view.zoom, w.fitted_zoom());
  EXPECT_EQ(w.app().current_index, 0u);

  w.double_click(w.centre());
  EXPECT_FALSE(w.harness->shell().full_screen());

  // The same drag after a single press does pan: what held the pan off was the double-click.
  shell::ScriptedFrame f;
  f.pointer = w.centre();
  w.harness->frame(f);
  f.primary_down = true;
  w.harness->frame(f);
  for (int i = 0; i < 4; ++i) {
    f.pointer = shell::Point{f.pointer->x + 10, f.pointer->y + 6};
    w.harness->frame(f);
  }
  f.primary_down = false;
  w.harness->frame(f);
  EXPECT_FLOAT_EQ(w.app().view.pan.x, 40.0f);
  EXPECT_FLOAT_EQ(w.app().view.pan.y, 24.0f);
  EXPECT_FALSE(w.harness->shell().full_screen());
}

TEST(FullScreen, ADoubleClickOnAnArrowIsOneStepAndNoFullScreen) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.harness->frame();
  const shell::Rect area = w.harness->view_area();
  const shell::Point right{area.max.x - 28.0f, area.center().y};
  w.double_click(right);
  EXPECT_EQ(w.app().current_index, 1u) << "one step, not two";
  EXPECT_FALSE(w.harness->shell().full_screen());
  const shell::Point left{area.min.x + 28.0f, area.center().y};
  w.double_click(left);
  EXPECT_EQ(w.app().current_index, 0u);
  // Two clicks apart in time (a frame between release and press) are two steps.
  w.harness->click(right);
  w.harness->click(right);
  EXPECT_EQ(w.app().current_index, 2u);
}

TEST(FullScreen, ADoubleClickOutsideThePictureViewDoesNothing) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.harness->frame();
  const auto fit = w.harness->find_item("top_panel", TEXT_FIT, 6.0f, 40.0f);
  ASSERT_TRUE(fit.has_value());
  w.double_click(*fit);
  EXPECT_FALSE(w.harness->shell().full_screen()) << "the toolbar";
  w.double_click(shell::Point{550.0f, 755.0f});
  EXPECT_FALSE(w.harness->shell().full_screen()) << "the status line";
}

TEST(FullScreen, F11AndADoubleClickInOneFrameAreOneToggle) {
  Wide w;
  ASSERT_TRUE(w.harness->settle_picture());
  w.harness->frame();
  shell::ScriptedFrame f;
  f.pointer = w.centre();
  w.harness->frame(f);
  f.primary_down = true;
  w.harness->frame(f);
  f.primary_down = false;
  w.harness->frame(f);
  f.primary_down = true;
  f.double_click = true;
  f.key_presses = {press(Key::F11)};
  w.harness->frame(f);
  EXPECT_TRUE(w.harness->shell().full_screen());
}

}  // namespace
}  // namespace orvane::app
