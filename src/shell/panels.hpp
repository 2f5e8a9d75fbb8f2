// Panels over ImGui windows: top and bottom panels that take their height from their content
// (at least 20 points, inner margin 8 left/right and 2 top/bottom, a separator line towards the
// centre, not resizable) and the central panel in the remaining area (inner margin 8).
#pragma once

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
void top_panel(Context& context, const char* id, const std::function<void(const Rect&)>& content);
void bottom_panel(Context& context, const char* id,
                  const std::function<void(const Rect&)>& content);
void central_panel(Context& context, const std::function<void(const Rect&)>& content);

// Text helpers: every string drawn goes through ensure_glyphs first.
bool button(Context& context, std::string_view label);
void label(Context& context, std::string_view text);
// Paints one line centred on a point with the given font, unwrapped, into the current window's
// draw list.
void centered_text(Context& context, ImFont* font, ImVec2 centre, ImU32 colour, std::string_view text);

}  // namespace orvane::shell
