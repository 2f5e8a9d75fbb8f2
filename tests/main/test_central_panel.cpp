// The central panel in the running viewer: placeholder texts, the edge arrows, dragging and wheel
// zoom about the pointer.
#include <gtest/gtest.h>

#include <cmath>

#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"
#include "main/texts.hpp"
#include "shell/context_core.hpp"
#include "shell/font_atlas.hpp"

namespace orvane::app {
namespace {

using testing::Rgba;

// Runs whole frames of the viewer with scripted pointer input and compares its state (pan, zoom,
// picture index, arrows) with the values that input should give. Positions are derived from the
// view area the harness kept from its last frame, so a frame has to run before they are computed;
// tests that open a folder settle the picture first. arrow_centre lies 28 points inside the left
// edge for a negative direction and inside the right edge otherwise, at mid-height: with an area
// from x 0 to 1100, direction 1 gives x 1072.
shell::Point arrow_centre(const testing::ViewerHarness& harness, int direction) {
  const shell::Rect area = harness.view_area();
  const float y = (area.min.y + area.max.y) * 0.5f;
  return direction < 0 ? shell::Point{area.min.x + 28.0f, y} : shell::Point{area.max.x - 28.0f, y};
}

TEST(CentralPanel, StartsWithTheOpenPromptAndNoArrows) {
  testing::ViewerHarness harness;
  harness.frame();
  EXPECT_EQ(harness.app().placeholder_text(), TEXT_OPEN_OR_DROP);
  EXPECT_FALSE(harness.app().scan_receiver.has_value());
  EXPECT_FALSE(harness.app().pending_load.has_value());
  const shell::Rect area = harness.view_area();
  const float mid = (area.min.y + area.max.y) * 0.5f;
  EXPECT_FALSE(harness.find_item("##central_panel", "##next", mid, mid).has_value());
}

// The view area has its settled size from the first frame on: a picture decoded before the window
// appeared is reduced for that area once, not again a frame later (a decode of the whole file).
TEST(CentralPanel, TheFirstFrameLaysTheViewOutAtItsSettledSize) {
  testing::ViewerHarness harness;
  harness.frame();
  const shell::Rect first = harness.view_area();
  harness.frame();
  harness.frame();
  const shell::Rect settled = harness.view_area();
  EXPECT_FLOAT_EQ(first.min.y, settled.min.y);
  EXPECT_FLOAT_EQ(first.max.y, settled.max.y) << "the status line's panel changed its height";
  EXPECT_FLOAT_EQ(first.width(), settled.width());
}

// The buttons and the placeholders are drawn with all their glyphs from the first frame on, and
// that frame's font atlas is the one that stays: no second build follows it.
TEST(CentralPanel, TheFirstFrameHasEveryGlyphOfTheButtonsAndPlaceholders) {
  testing::ViewerHarness harness;
  harness.frame();
  shell::ContextCore* core = shell::core_of(harness.shell().context());
  ASSERT_NE(core, nullptr);
  EXPECT_FALSE(core->atlas().needs_rebuild());
  // The font is fetched separately for each size, so a glyph found at one size proves nothing
  // about the other.
  for (const float size : {BODY_TEXT_SIZE, PLACEHOLDER_TEXT_SIZE}) {
    ImFont* font = harness.shell().context().font(shell::FontFamily::Proportional, size);
    ASSERT_NE(font, nullptr);
    for (const std::string_view text : FIXED_TEXTS) {
      for (const ImWchar code_point : shell::bmp_code_points(text)) {
        // The no-fallback lookup returns null for a missing glyph; the ordinary lookup would
        // return the fallback glyph and hide the gap.
        EXPECT_NE(font->FindGlyphNoFallback(code_point), nullptr) << text << " at " << size;
      }
    }
  }
}

TEST(CentralPanel, ArrowsOnlyWithTwoOrMorePictures) {
  // One picture is the largest count without arrows and two the smallest with both; three shows
  // that the rule is not tied to exactly two.
  for (int count : {1, 2, 3}) {
    testing::TempFolder temp;
    for (int i = 0; i < count; ++i) {
      temp.write("p" + std::to_string(i) + ".png",
                 testing::solid_png(4, 4, Rgba{static_cast<uint8_t>(i), 0, 0, 255}));
    }
    testing::ViewerHarness harness(temp.path());
    ASSERT_TRUE(harness.settle_picture());
    harness.frame();
    const shell::Rect area = harness.view_area();
    const float mid = (area.min.y + area.max.y) * 0.5f;
    const auto next = harness.find_item("##central_panel", "##next", mid, mid);
    const auto previous = harness.find_item("##central_panel", "##previous", mid, mid);
    EXPECT_EQ(next.has_value(), count >= 2) << count;
    EXPECT_EQ(previous.has_value(), count >= 2) << count;
    // 24 is half the width and 6 is slack: with the right edge at 1100, the point found must lie
    // between x 1042 and 1102.
    if (next) {
      // The hit rectangle is 48 points wide, 28 points inside the right edge.
      EXPECT_GE(next->x, area.max.x - 28.0f - 24.0f - 6.0f);
      EXPECT_LE(next->x, area.max.x - 28.0f + 24.0f + 6.0f);
    }
  }
}

TEST(CentralPanel, ArrowClicksStepWithWrapAroundAndKeepTheArrowsWhileLoading) {
  testing::TempFolder temp;
  for (int i = 0; i < 3; ++i) {
    temp.write("p" + std::to_string(i) + ".png",
               testing::solid_png(4, 4, Rgba{static_cast<uint8_t>(50 + i), 0, 0, 255}));
  }
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  harness.frame();
  ViewerApp& app = harness.app();
  const float pan_before = app.view.pan.x;

  struct Click {
    int direction;
    size_t index;
  };
  for (const Click& c : {Click{-1, 2}, Click{+1, 0}, Click{+1, 1}}) {
    harness.click(arrow_centre(harness, c.direction));
    EXPECT_EQ(app.current_index, c.index) << c.direction;
    EXPECT_FLOAT_EQ(app.view.pan.x, pan_before) << "the click went to the arrow, not the drag";
    if (!app.texture) {
      EXPECT_EQ(app.placeholder_text(), TEXT_LOADING);
      const shell::Rect area = harness.view_area();
      const float mid = (area.min.y + area.max.y) * 0.5f;
      EXPECT_TRUE(harness.find_item("##central_panel", "##next", mid, mid).has_value());
    }
    ASSERT_TRUE(harness.settle_picture());
    EXPECT_EQ(app.texture->headless_pixels()[0], 50 + c.index);
  }
}

TEST(CentralPanel, DragMovesThePictureByExactlyThePointerMovement) {
  testing::TempFolder temp;
  temp.write("big.png", testing::solid_png(3000, 2000, Rgba{9, 9, 9, 255}));
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  harness.frame();
  ViewerApp& app = harness.app();
  const float fitted = app.view.zoom;
  const shell::Rect area = harness.view_area();
  shell::Point at{(area.min.x + area.max.x) * 0.5f, (area.min.y + area.max.y) * 0.5f};

  // One input object serves all frames, so the pointer and button keep their values until changed.
  // The pointer arrives before the button goes down, which keeps the jump to the centre out of the
  // drag.
  shell::ScriptedFrame f;
  f.pointer = at;
  harness.frame(f);
  f.primary_down = true;
  harness.frame(f);
  // Whole points: ImGui floors pointer positions, as the window system reports them anyway.
  for (const auto& move : {shell::Point{7, 3}, shell::Point{20, -11}, shell::Point{-2, 40}}) {
    // These are offsets added to the current position, not positions.
    at.x += move.x;
    at.y += move.y;
    f.pointer = at;
    harness.frame(f);
  }
  at.x += 1;
  f.pointer = at;
  f.primary_down = false;
  harness.frame(f);  // the movement of the release frame still counts
  harness.frame(f);
  // The pan must be 26 across and 32 down, the plain sums of the offsets: it counts screen points
  // and is not divided by the zoom, although the picture is drawn reduced.
  EXPECT_FLOAT_EQ(app.view.pan.x, 7 + 20 - 2 + 1);
  EXPECT_FLOAT_EQ(app.view.pan.y, 3 - 11 + 40);
  EXPECT_TRUE(app.view.fit) << "dragging keeps fit mode";
  EXPECT_FLOAT_EQ(app.view.zoom, fitted);
}

TEST(CentralPanel, WheelZoomsAboutThePointerOnlyOverTheView) {
  testing::TempFolder temp;
  temp.write("big.png", testing::solid_png(3000, 2000, Rgba{9, 9, 9, 255}));
  testing::ViewerHarness harness(temp.path());
  ASSERT_TRUE(harness.settle_picture());
  harness.frame();
  ViewerApp& app = harness.app();
  const shell::Rect area = harness.view_area();
  const ViewRect view_area{Vec2{area.min.x, area.min.y}, Vec2{area.max.x, area.max.y}};
  const shell::Point pointer{area.min.x + 300.0f, area.min.y + 150.0f};

  // A drag first, so the zoom has a pan to carry along (a zoom about the area's centre, or one
  // that dropped the pan, keeps the picture point under the pointer only without one).
  shell::ScriptedFrame drag;
  drag.pointer = shell::Point{pointer.x - 40.0f, pointer.y + 25.0f};
  harness.frame(drag);
  drag.primary_down = true;
  harness.frame(drag);
  drag.pointer = pointer;
  harness.frame(drag);
  drag.primary_down = false;
  harness.frame(drag);
  harness.frame(drag);
  ASSERT_FLOAT_EQ(app.view.pan.x, 40.0f);
  ASSERT_FLOAT_EQ(app.view.pan.y, -25.0f);

  const ViewRect before = app.picture_rect(view_area);
  const float zoom_before = app.view.zoom;
  const float source_x = (pointer.x - before.min.x) / zoom_before;
  const float source_y = (pointer.y - before.min.y) / zoom_before;

  shell::ScriptedFrame f;
  f.pointer = pointer;
  harness.frame(f);
  f.wheel_y = 80;  // two notches away from the user
  harness.frame(f);
  f.wheel_y = 0;
  harness.frame(f);
  EXPECT_FALSE(app.view.fit);
  EXPECT_NEAR(app.view.zoom, zoom_before * std::exp(0.16f), 1e-5);
  const ViewRect after = app.picture_rect(view_area);
  EXPECT_NEAR((pointer.x - after.min.x) / app.view.zoom, source_x, 0.01);
  EXPECT_NEAR((pointer.y - after.min.y) / app.view.zoom, source_y, 0.01);

  // Over the toolbar the wheel does nothing.
  const float zoom_now = app.view.zoom;
  f.pointer = shell::Point{area.min.x + 300.0f, 5.0f};
  harness.frame(f);
  f.wheel_y = 40;
  harness.frame(f);
  EXPECT_FLOAT_EQ(app.view.zoom, zoom_now);
}

TEST(CentralPanel, NoDragOrWheelWithoutAPicture) {
  testing::ViewerHarness harness;
  harness.frame();
  const shell::Rect area = harness.view_area();
  shell::ScriptedFrame f;
  f.pointer = shell::Point{area.min.x + 100, area.min.y + 100};
  harness.frame(f);
  // The wheel value also stays set in the next frame, where the pointer moves by 50 and 60 with
  // the button down, so both gestures have the chance to change the view.
  f.primary_down = true;
  f.wheel_y = 120;
  harness.frame(f);
  f.pointer = shell::Point{area.min.x + 150, area.min.y + 160};
  harness.frame(f);
  EXPECT_FLOAT_EQ(harness.app().view.pan.x, 0.0f);
  EXPECT_FLOAT_EQ(harness.app().view.zoom, 1.0f);
  EXPECT_TRUE(harness.app().view.fit);
}

}  // namespace
}  // namespace orvane::app
