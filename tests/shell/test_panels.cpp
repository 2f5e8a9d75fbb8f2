// Panel geometry in headless mode: top and bottom panels at least 20 points high, growing with
// their content, inner margins 8/2; the central panel takes the rest with an 8-point margin.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "shell/headless.hpp"
#include "shell/panels.hpp"
#include "support_apps.hpp"

namespace orvane::shell {
namespace {

struct Layout {
  Rect top;
  Rect bottom;
  Rect central;
};

struct PanelCase {
  const char* name;
  int top_rows;     // label rows in the top panel (0: empty)
  int bottom_rows;  // label rows in the bottom panel
  float width;
  float height;
};

class PanelGeometry : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelGeometry, PanelsStackAndMarginsHold) {
  const PanelCase c = GetParam();
  Layout layout;
  HeadlessShell shell(testing::make_app([&](Context& context) {
                        top_panel(context, "top", [&](const Rect& r) {
                          layout.top = r;
                          for (int i = 0; i < c.top_rows; ++i) label(context, "row");
                        });
                        bottom_panel(context, "bottom", [&](const Rect& r) {
                          layout.bottom = r;
                          for (int i = 0; i < c.bottom_rows; ++i) label(context, "row");
                        });
                        central_panel(context, [&](const Rect& r) { layout.central = r; });
                      }),
                      c.width, c.height);
  for (int i = 0; i < 4; ++i)
    shell.frame();  // ImGui sizes auto-fitting windows from the last frame

  const float top_height = layout.top.max.y + 2.0f;
  const float bottom_top = layout.bottom.min.y - 2.0f;
  const float bottom_height = c.height - bottom_top;
  const float line = ImGui::GetTextLineHeight();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;

  // Inner margins 8 left/right and 2 top/bottom.
  EXPECT_FLOAT_EQ(layout.top.min.x, 8.0f);
  EXPECT_FLOAT_EQ(layout.top.min.y, 2.0f);
  EXPECT_FLOAT_EQ(layout.top.max.x, c.width - 8.0f);
  EXPECT_FLOAT_EQ(layout.bottom.min.x, 8.0f);
  EXPECT_FLOAT_EQ(layout.bottom.max.y, c.height - 2.0f);

  // At least 20 points, and exactly the content plus margins when that is more.
  auto expected_height = [&](int rows) {
    const float content =
        rows == 0 ? 0.0f : static_cast<float>(rows) * line + static_cast<float>(rows - 1) * spacing;
    return std::max(20.0f, content + 4.0f);
  };
  EXPECT_NEAR(top_height, expected_height(c.top_rows), 0.01f);
  EXPECT_NEAR(bottom_height, expected_height(c.bottom_rows), 0.01f);

  // The central panel: the rest of the window less 8 points on every side.
  EXPECT_FLOAT_EQ(layout.central.min.x, 8.0f);
  EXPECT_FLOAT_EQ(layout.central.max.x, c.width - 8.0f);
  EXPECT_NEAR(layout.central.min.y, top_height + 8.0f, 0.01f);
  EXPECT_NEAR(layout.central.max.y, bottom_top - 8.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelGeometry,
                         ::testing::Values(PanelCase{"empty", 0, 0, 1100, 760},
                                           PanelCase{"one_row", 1, 1, 1100, 760},
                                           PanelCase{"grows", 3, 2, 800, 600},
                                           PanelCase{"narrow", 1, 0, 300, 200}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PanelGeometryResize, CentralAreaFollowsTheWindow) {
  Rect central;
  HeadlessShell shell(testing::make_app([&](Context& context) {
    top_panel(context, "top", [&](const Rect&) {});
    central_panel(context, [&](const Rect& r) { central = r; });
  }));
  for (int i = 0; i < 3; ++i) shell.frame();
  EXPECT_FLOAT_EQ(central.max.x, 1100.0f - 8.0f);
  EXPECT_FLOAT_EQ(central.max.y, 760.0f - 8.0f);
  shell.resize(640.0f, 480.0f);
  for (int i = 0; i < 3; ++i) shell.frame();
  EXPECT_FLOAT_EQ(central.max.x, 640.0f - 8.0f);
  EXPECT_FLOAT_EQ(central.max.y, 480.0f - 8.0f);
  EXPECT_FLOAT_EQ(central.min.y, 20.0f + 8.0f);
}

TEST(PanelFirstFrame, PanelsAreDrawnFromTheFirstFrame) {
  Rect top;
  HeadlessShell shell(testing::make_app([&](Context& context) {
    top_panel(context, "toolbar", [&](const Rect& r) {
      top = r;
      button(context, "Open");
    });
    bottom_panel(context, "status", [&](const Rect&) { label(context, "status"); });
    central_panel(context, [&](const Rect&) {});
  }));
  shell.frame();
  for (const char* name : {"toolbar", "status"}) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    ASSERT_NE(window, nullptr) << name;
    EXPECT_FALSE(window->Hidden) << name << " is not drawn in the first frame";
    EXPECT_GT(window->DrawList->VtxBuffer.Size, 0) << name;
  }
  // The first frame's guess for a row of buttons is already right.
  EXPECT_NEAR(top.height(), ImGui::GetFrameHeight(), 0.01f);
}

TEST(PanelWidgets, ButtonClickAndCentredText) {
  int clicks = 0;
  Rect top;
  ImVec2 text_min(0, 0);
  ImVec2 text_max(0, 0);
  HeadlessShell shell(testing::make_app([&](Context& context) {
    top_panel(context, "top", [&](const Rect& r) {
      top = r;
      if (button(context, "Open")) ++clicks;
    });
    central_panel(context, [&](const Rect& r) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const int before = list->VtxBuffer.Size;
      centered_text(context, context.font(FontFamily::Proportional, 20.0f), r.center(),
                    IM_COL32(220, 220, 220, 255), "Centre");
      text_min = ImVec2(1e9f, 1e9f);
      text_max = ImVec2(-1e9f, -1e9f);
      for (int i = before; i < list->VtxBuffer.Size; ++i) {
        const ImVec2 p = list->VtxBuffer[i].pos;
        text_min = ImVec2(std::min(text_min.x, p.x), std::min(text_min.y, p.y));
        text_max = ImVec2(std::max(text_max.x, p.x), std::max(text_max.y, p.y));
      }
    });
  }));
  for (int i = 0; i < 3; ++i) shell.frame();
  const Point on_button{top.min.x + 5.0f, top.min.y + 5.0f};
  ScriptedFrame press;
  press.pointer = on_button;
  shell.frame(press);
  press.primary_down = true;
  shell.frame(press);
  EXPECT_EQ(clicks, 0);  // a click is a press and a release
  press.primary_down = false;
  shell.frame(press);
  EXPECT_EQ(clicks, 1);

  // The glyph quads of the centred line are centred on the central area's midpoint.
  const float centre_x = 1100.0f * 0.5f;
  EXPECT_NEAR((text_min.x + text_max.x) * 0.5f, centre_x, 3.0f);
  EXPECT_GT(text_max.x - text_min.x, 30.0f);
}

}  // namespace
}  // namespace orvane::shell
