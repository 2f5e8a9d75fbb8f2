// Premultiplied painters: the draw commands they record for ImGui's OpenGL3 renderer.
#include <gtest/gtest.h>

#include "shell/headless.hpp"
#include "shell/panels.hpp"
#include "support_apps.hpp"

namespace orvane::shell {
namespace {

// Commands of a draw list from the first callback at or after an index: callbacks as -1,
// ResetRenderState as -2, else the number of indices drawn.
std::vector<long> command_kinds(const ImDrawList* list, int from) {
  // Stays empty when no callback follows the index, because the skip then runs to the end of the
  // buffer.
  std::vector<long> kinds;
  while (from < list->CmdBuffer.Size && list->CmdBuffer[from].UserCallback == nullptr) ++from;
  for (int i = from; i < list->CmdBuffer.Size; ++i) {
    const ImDrawCmd& cmd = list->CmdBuffer[i];
    // This marker is itself a non-null callback value, so it must be tested before the general
    // case or it would count as -1.
    if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
      kinds.push_back(-2);
    } else if (cmd.UserCallback != nullptr) {
      kinds.push_back(-1);
    } else if (cmd.ElemCount > 0) {
      // Empty commands are left out: ImGui opens a new one after each callback, and it may stay
      // unused.
      kinds.push_back(static_cast<long>(cmd.ElemCount));
    }
  }
  return kinds;
}

TEST(Painters, FilledPolygonKeepsExactColourInsideAndZeroFringe) {
  std::vector<ImU32> colours;
  std::vector<long> kinds;
  HeadlessShell shell(testing::make_app([&](Context& context) {
    central_panel(context, [&](const Rect&) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      // The last command is the one still open. ImGui turns it into the callback if it is empty,
      // so starting at Size could miss the first callback.
      const int first_cmd = list->CmdBuffer.Size - 1;
      const int first_vertex = list->VtxBuffer.Size;
      const ImVec2 triangle[3] = {ImVec2(50, 100), ImVec2(31, 85), ImVec2(31, 115)};
      // The colour is passed already premultiplied. Multiplying by alpha again would store 231 *
      // 204 / 255 = 185 and fail the exact comparison below.
      fill_convex_premultiplied(list, triangle, 3, 231, 231, 231, 204);
      colours.clear();
      for (int i = first_vertex; i < list->VtxBuffer.Size; ++i)
        colours.push_back(list->VtxBuffer[i].col);
      kinds = command_kinds(list, first_cmd);
    });
  }));
  shell.frame();
  ASSERT_FALSE(colours.empty());
  size_t inner = 0;
  size_t fringe = 0;
  for (ImU32 c : colours) {
    if (c == IM_COL32(231, 231, 231, 204)) {
      ++inner;
    } else {
      // With premultiplied blending, colour left at zero alpha would still be added to the
      // background and show as a bright edge.
      EXPECT_EQ(c, 0u) << "a fringe vertex must be transparent black in premultiplied terms";
      ++fringe;
    }
  }
  // Each of the three corners gives one inner and one fringe vertex.
  EXPECT_EQ(inner, 3u);
  EXPECT_EQ(fringe, 3u);
  // Premultiplied blending on, the triangle, then ImGui's own state again.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], -1);
  EXPECT_GT(kinds[1], 0);
  EXPECT_EQ(kinds[2], -2);
}

TEST(Painters, TextureQuadBetweenBlendCallbacks) {
  std::vector<long> kinds;
  ImTextureID drawn{};
  TextureHandle texture;
  HeadlessShell shell(testing::make_app([&](Context& context) {
    // The guard loads once. The handle must stay true after it is emptied below, or the second
    // frame would load the pixel again and paint it.
    if (!texture) texture = context.load_texture("image", ColorImage{1, 1, {9, 9, 9, 9}}, {});
    central_panel(context, [&](const Rect& area) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const int first_cmd = list->CmdBuffer.Size - 1;
      paint_texture(list, texture, area.min, area.max);
      kinds = command_kinds(list, first_cmd);
      for (int i = first_cmd; i < list->CmdBuffer.Size; ++i) {
        // Six indices are the quad's two triangles. The last match wins, so an earlier command of
        // that size does not matter.
        if (list->CmdBuffer[i].UserCallback == nullptr && list->CmdBuffer[i].ElemCount == 6) {
          drawn = list->CmdBuffer[i].TextureId;
        }
      }
    });
  }));
  shell.frame();
  EXPECT_EQ(kinds, (std::vector<long>{-1, 6, -2}));
  EXPECT_EQ(drawn, texture.id());

  // An empty texture paints nothing.
  texture.set(ColorImage{}, {});
  shell.frame();
  // Empty means that not even the blend callbacks were recorded.
  EXPECT_TRUE(kinds.empty());
}

}  // namespace
}  // namespace orvane::shell
