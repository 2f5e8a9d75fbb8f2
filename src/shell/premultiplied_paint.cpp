// Draw-list callbacks that switch ImGui's OpenGL3 renderer to premultiplied blending for a few
// commands; ImDrawCallback_ResetRenderState restores its own straight-alpha state afterwards.
#include <SDL_opengl.h>

#include "shell/panels.hpp"

namespace orvane::shell {
namespace {

void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void paint_texture(ImDrawList* draw_list, const TextureHandle& texture, ImVec2 min, ImVec2 max) {
  // An empty texture has no content; GL would sample an incomplete texture as opaque black.
  if (draw_list == nullptr || !texture || texture.width() == 0 || texture.height() == 0) return;
  draw_list->AddCallback(premultiplied_blend, nullptr);
  const float height = max.y - min.y;
  for (const TextureHandle::Piece& piece : texture.pieces()) {
    // Strips meet at the same coordinate, so every pixel is covered once.
    draw_list->AddImage(piece.id, ImVec2(min.x, min.y + piece.top * height),
                        ImVec2(max.x, piece.bottom >= 1.0f ? max.y : min.y + piece.bottom * height),
                        ImVec2(0.0f, piece.v_top), ImVec2(1.0f, piece.v_bottom), IM_COL32_WHITE);
  }
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void fill_convex_premultiplied(ImDrawList* draw_list, const ImVec2* points, int count, uint8_t r,
                               uint8_t g, uint8_t b, uint8_t a) {
  if (draw_list == nullptr || points == nullptr || count < 3 || a == 0) return;
  draw_list->AddCallback(premultiplied_blend, nullptr);
  const int first_vertex = draw_list->VtxBuffer.Size;
  draw_list->AddConvexPolyFilled(points, count, IM_COL32(r, g, b, a));
  // ImGui's anti-aliasing fringe fades alpha to zero but keeps the colour; in premultiplied
  // terms a transparent vertex must be all zero, or the fringe would add light.
  for (int i = first_vertex; i < draw_list->VtxBuffer.Size; ++i) {
    ImU32& col = draw_list->VtxBuffer[i].col;
    if ((col & IM_COL32_A_MASK) == 0) col = 0;
  }
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace orvane::shell
