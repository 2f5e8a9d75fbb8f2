/*
 * Scope brackets the draw commands: construction queues the blend switch and destruction its
 * reset, and both run when the list is rendered.
 */
#include "main/premultiplied_draw.hpp"

#include <GL/gl.h>

namespace orvane::app {
namespace {

void blend_premultiplied(const ImDrawList*, const ImDrawCmd*) {
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

PremultipliedSection::PremultipliedSection(ImDrawList* draw_list)
    : draw_list_(draw_list), saved_flags_(draw_list->Flags) {
  draw_list_->AddCallback(&blend_premultiplied, nullptr);
  // Takes effect at once, unlike the queued callback, because ImGui reads this flag while shapes
  // are added.
  draw_list_->Flags &= ~ImDrawListFlags_AntiAliasedFill;
}

PremultipliedSection::~PremultipliedSection() {
  // Fringes that were already off beforehand stay off.
  draw_list_->Flags = saved_flags_;
  // The backend's own state (straight-alpha blending included) comes back.
  draw_list_->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace orvane::app
