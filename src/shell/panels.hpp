// Panels over ImGui windows: top and bottom panels that take their height from their content
// (at least 20 points, inner margin 8 left/right and 2 top/bottom, a separator line towards the
// centre, not resizable) and the central panel in the remaining area (inner margin 8).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <imgui.h>

#include "shell/context.hpp"

namespace orvane::shell {

struct Rect {
  ImVec2 min;
  ImVec2 max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Each call lays out one panel inside the area the earlier panels of this frame left free.
// The content function runs inside an ImGui window; its argument is the panel's content rectangle.
// A panel's height is that of its content in the previous frame; before its first frame it is
// first_content_height (in points) plus the margins, or one row of widgets when that is 0.
void top_panel(Context& context, const char* id, const std::function<void(const Rect&)>& content,
               float first_content_height = 0.0f);
void bottom_panel(Context& context, const char* id, const std::function<void(const Rect&)>& content,
                  float first_content_height = 0.0f);
void central_panel(Context& context, const std::function<void(const Rect&)>& content);
// The content rectangle the central panel gets if it is laid out next: the area the panels of
// this frame left free (a side panel's share is taken before its content runs), less the margin.
Rect central_area(Context& context);

// Text helpers: every string drawn goes through ensure_glyphs first.
bool button(Context& context, std::string_view text);
void label(Context& context, std::string_view text);
// Paints one line centred on a point with the given font, unwrapped, into the current window's
// draw list.
void centered_text(Context& context, ImFont* font, ImVec2 centre, ImU32 colour,
                   std::string_view text);

// Painting with premultiplied blending (ImGui's own renderer blends straight alpha).
// Paints a texture (whose content is premultiplied) into a rectangle, UV (0,0)-(1,1), white tint.
void paint_texture(ImDrawList* draw_list, const TextureHandle& texture, ImVec2 min, ImVec2 max);
// Fills a convex polygon, anti-aliased, so that the result is exactly the premultiplied colour
// (r, g, b, a) composited over what lies below (inside the polygon's edges).
void fill_convex_premultiplied(ImDrawList* draw_list, const ImVec2* points, int count, uint8_t r,
                               uint8_t g, uint8_t b, uint8_t a);

}  // namespace orvane::shell
