#include "shell/panels.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui_internal.h>

#include "shell/context_core.hpp"

namespace orvane::shell {
namespace {

constexpr float kPanelMinHeight = 20.0f;
const ImVec2 kSidePanelMargin(8.0f, 2.0f);
constexpr float kCentralMargin = 8.0f;

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse |
    // The window is cleared to the theme's panel fill before drawing (shell_run.cpp), so the
    // panels need not paint it again over the whole window.
    ImGuiWindowFlags_NoBackground;

Rect fallback_area() {
  const ImGuiIO& io = ImGui::GetIO();
  return Rect{ImVec2(0.0f, 0.0f), io.DisplaySize};
}

// Pushes the frame style of a panel window: given inner margin, no border, no rounding, and a
// minimum size small enough for a 20-point panel.
struct PanelStyle {
  explicit PanelStyle(ImVec2 margin) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  }
  ~PanelStyle() { ImGui::PopStyleVar(4); }
  PanelStyle(const PanelStyle&) = delete;
  PanelStyle& operator=(const PanelStyle&) = delete;
};

enum class Edge { Top, Bottom };

void side_panel(Context& context, const char* id, Edge edge,
                const std::function<void(const Rect&)>& content, float first_content_height) {
  ContextCore* core = core_of(context);
  Rect local = fallback_area();
  Rect& area = core != nullptr ? core->free_area() : local;
  const float width = area.width() > 0.0f ? area.width() : 0.0f;

  // ImGui lays out in one pass, so a panel takes the height its content needed in the previous
  // frame (a change asks for one more frame). Before any frame, the caller's guess or one row of
  // widgets.
  float height = core != nullptr ? core->remembered_height(id) : 0.0f;
  if (height <= 0.0f) {
    height = (first_content_height > 0.0f ? first_content_height : ImGui::GetFrameHeight()) +
             2.0f * kSidePanelMargin.y;
  }
  height = std::max(height, kPanelMinHeight);

  if (edge == Edge::Top) {
    ImGui::SetNextWindowPos(area.min, ImGuiCond_Always);
  } else {
    ImGui::SetNextWindowPos(ImVec2(area.min.x, area.max.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
  }
  ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);

  // The panel's height is known before its content runs, so the area it leaves free is taken
  // now: content that depends on the central area of this frame (central_area) sees it already.
  if (edge == Edge::Top) {
    area.min.y += height;
  } else {
    area.max.y -= height;
  }
  if (area.max.y < area.min.y) area.max.y = area.min.y;

  float needed = height;
  {
    PanelStyle style(kSidePanelMargin);
    if (ImGui::Begin(id, nullptr, kPanelFlags)) {
      const ImVec2 pos = ImGui::GetWindowPos();
      const ImVec2 size = ImGui::GetWindowSize();
      const Rect inner{
          ImVec2(pos.x + kSidePanelMargin.x, pos.y + kSidePanelMargin.y),
          ImVec2(pos.x + size.x - kSidePanelMargin.x, pos.y + size.y - kSidePanelMargin.y)};
      content(inner);
      const ImGuiWindow* window = ImGui::GetCurrentWindow();
      const float content_height = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
      needed = std::max(kPanelMinHeight, content_height + 2.0f * kSidePanelMargin.y);
      // The separator line on the edge towards the centre, 1 point wide.
      ImDrawList* draw_list = ImGui::GetWindowDrawList();
      draw_list->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
      const float y = edge == Edge::Top ? pos.y + size.y - 0.5f : pos.y + 0.5f;
      draw_list->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y),
                         ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
      draw_list->PopClipRect();
    }
    ImGui::End();
  }
  if (core != nullptr) core->remember_height(id, needed);
}

}  // namespace

void top_panel(Context& context, const char* id, const std::function<void(const Rect&)>& content,
               float first_content_height) {
  side_panel(context, id, Edge::Top, content, first_content_height);
}

void bottom_panel(Context& context, const char* id, const std::function<void(const Rect&)>& content,
                  float first_content_height) {
  side_panel(context, id, Edge::Bottom, content, first_content_height);
}

Rect central_area(Context& context) {
  ContextCore* core = core_of(context);
  const Rect area = core != nullptr ? core->free_area() : fallback_area();
  return Rect{ImVec2(area.min.x + kCentralMargin, area.min.y + kCentralMargin),
              ImVec2(area.max.x - kCentralMargin, area.max.y - kCentralMargin)};
}

void central_panel(Context& context, const std::function<void(const Rect&)>& content) {
  ContextCore* core = core_of(context);
  Rect local = fallback_area();
  Rect& area = core != nullptr ? core->free_area() : local;
  ImGui::SetNextWindowPos(area.min, ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()), ImGuiCond_Always);
  {
    PanelStyle style(ImVec2(kCentralMargin, kCentralMargin));
    if (ImGui::Begin("##central_panel", nullptr, kPanelFlags)) {
      // Painting is clipped to the whole panel, margin included, not to ImGui's inner rectangle.
      ImGui::PushClipRect(area.min, area.max, false);
      const Rect inner{ImVec2(area.min.x + kCentralMargin, area.min.y + kCentralMargin),
                       ImVec2(area.max.x - kCentralMargin, area.max.y - kCentralMargin)};
      content(inner);
      ImGui::PopClipRect();
    }
    ImGui::End();
  }
  // The central panel takes everything that was left.
  area.min = area.max;
}

bool button(Context& context, std::string_view text) {
  context.ensure_glyphs(text);
  const std::string label_text(text);
  return ImGui::Button(label_text.c_str());
}

void label(Context& context, std::string_view text) {
  context.ensure_glyphs(text);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void centered_text(Context& context, ImFont* font, ImVec2 centre, ImU32 colour,
                   std::string_view text) {
  context.ensure_glyphs(text);
  if (font == nullptr) font = ImGui::GetFont();
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A font's own size is in atlas pixels; FontGlobalScale turns it into points.
  const float font_size = font->FontSize * ImGui::GetIO().FontGlobalScale;
  const ImVec2 size = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, begin, end);
  const ImVec2 pos(centre.x - size.x * 0.5f, centre.y - size.y * 0.5f);
  ImGui::GetWindowDrawList()->AddText(font, font_size, pos, colour, begin, end);
}

}  // namespace orvane::shell
