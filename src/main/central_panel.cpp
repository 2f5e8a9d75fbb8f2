// The picture view: placeholder text or the picture (fit, drag, wheel zoom), and the two edge
// arrows that step through the folder.
#include <array>
#include <cmath>
#include <cstdint>

#include "main/texts.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

constexpr ImU32 PLACEHOLDER_COLOUR = IM_COL32(220, 220, 220, 255);
struct PremultipliedColour {
  uint8_t r, g, b, a;
};
// Premultiplied sRGB bytes of white at alpha 0.8 (hovered) and 89/255 (not hovered).
constexpr PremultipliedColour ARROW_HOVERED{231, 231, 231, 204};
constexpr PremultipliedColour ARROW_IDLE{159, 159, 159, 89};
constexpr float ARROW_HALF_WIDTH = 24.0f;
constexpr float ARROW_HALF_HEIGHT = 32.0f;
constexpr float ARROW_INSET = 28.0f;
constexpr float ARROW_TIP = 11.0f;
constexpr float ARROW_BASE_BEHIND = 8.0f;
constexpr float ARROW_BASE_HALF = 15.0f;

struct Arrow {
  int direction = 0;
  ImVec2 centre;
  bool hovered = false;
  bool clicked = false;
};

// Claims a rectangle as a button-like region; false when the rectangle is empty (ImGui refuses
// zero-sized items).
bool claim_region(const char* id, ImVec2 min, ImVec2 size) {
  if (!(size.x > 0.0f) || !(size.y > 0.0f)) return false;
  ImGui::SetCursorScreenPos(min);
  return ImGui::InvisibleButton(id, size);
}

// The painted rectangle: the picture rectangle moved by less than a pixel so that its corner
// lies on a whole device pixel, its size unchanged. At 100 % (at any display scale) every source
// pixel then covers exactly one device pixel and linear filtering samples texel centres only; a
// centred picture of odd width would otherwise sit half a pixel off and be drawn blurred. The
// view geometry itself stays unrounded.
ViewRect snapped_to_device_pixels(const ViewRect& rect, float pixels_per_point) {
  const auto snap = [pixels_per_point](float points) {
    if (!(pixels_per_point > 0.0f) || !std::isfinite(points)) return points;
    return std::floor(points * pixels_per_point + 0.5f) / pixels_per_point;
  };
  const float x = snap(rect.min.x);
  const float y = snap(rect.min.y);
  return ViewRect{Vec2{x, y}, Vec2{x + (rect.max.x - rect.min.x), y + (rect.max.y - rect.min.y)}};
}

}  // namespace

std::optional<std::string_view> ViewerApp::placeholder_text() const {
  if (texture || display_texture) return std::nullopt;
  if (error_text) return std::string_view(*error_text);
  if (!scan_receiver && !pending_load) return TEXT_OPEN_OR_DROP;
  return TEXT_LOADING;
}

void ViewerApp::central_panel_content(const shell::Rect& area, Clock::time_point now) {
  shell::Context& ctx = *context;
  const ImVec2 size(area.width(), area.height());
  const ImVec2 middle = area.center();
  if (size.x >= 1.0f && size.y >= 1.0f) {
    view_pixels = decode::PixelSize{static_cast<uint32_t>(std::lround(size.x * pixels_per_point)),
                                    static_cast<uint32_t>(std::lround(size.y * pixels_per_point))};
    live_view->store(decode::pack_view_size(view_pixels->width, view_pixels->height),
                     std::memory_order_relaxed);
  }

  // The arrows take the input first: of two overlapping ImGui items the first submitted keeps
  // hover and clicks, and clicks on an arrow must reach the arrow, not the drag region below it.
  // They are painted after the picture, on top of it.
  std::array<Arrow, 2> arrows{};
  const bool with_arrows = files.size() >= 2;
  if (with_arrows) {
    arrows[0].direction = -1;
    arrows[0].centre = ImVec2(area.min.x + ARROW_INSET, middle.y);
    arrows[1].direction = +1;
    arrows[1].centre = ImVec2(area.max.x - ARROW_INSET, middle.y);
    for (Arrow& arrow : arrows) {
      const ImVec2 min(arrow.centre.x - ARROW_HALF_WIDTH, arrow.centre.y - ARROW_HALF_HEIGHT);
      arrow.clicked = claim_region(arrow.direction < 0 ? "##previous" : "##next", min,
                                   ImVec2(2 * ARROW_HALF_WIDTH, 2 * ARROW_HALF_HEIGHT));
      arrow.hovered = ImGui::IsItemHovered();
    }
  }

  // The whole view area senses dragging.
  bool view_hovered = false;
  bool view_dragged = false;
  if (size.x > 0.0f && size.y > 0.0f) {
    claim_region("##view", area.min, size);  // a click on the view is not a command
    view_hovered = ImGui::IsItemHovered();
    // The press frame's movement happened before the button went down, so it is not a drag; the
    // release frame's movement still is.
    view_dragged =
        (ImGui::IsItemActive() && !ImGui::IsItemActivated()) || ImGui::IsItemDeactivated();
  }

  // A double-click on the picture view (not on an arrow) toggles full screen. The press that
  // completes it is held as one gesture until the button comes up: it pans nothing (the window
  // changes size under a pointer that stays where it was on the screen) and is no second click
  // of an arrow. Both presses of a pair can reach one frame (a busy machine, a fast hand); ImGui
  // then sees one press, whose click is the pair's one click.
  const shell::InputSnapshot& frame_input = ctx.input();
  const bool button_up =
      !ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  if (button_up) {
    double_click_held_ = false;
    double_click_is_second_press_ = false;
  }
  const bool pair_in_one_frame =
      frame_input.primary_presses > static_cast<int>(frame_input.double_clicks.size());
  for (const shell::Point& at : frame_input.double_clicks) {
    double_click_held_ = true;
    double_click_is_second_press_ = !pair_in_one_frame;
    const bool in_view =
        at.x >= area.min.x && at.x < area.max.x && at.y >= area.min.y && at.y < area.max.y;
    bool on_arrow = false;
    for (const Arrow& arrow : arrows) {
      on_arrow = on_arrow || (with_arrows && std::fabs(at.x - arrow.centre.x) <= ARROW_HALF_WIDTH &&
                              std::fabs(at.y - arrow.centre.y) <= ARROW_HALF_HEIGHT);
    }
    if (in_view && !on_arrow && !full_screen_toggled_) toggle_full_screen();
  }
  if (double_click_held_) view_dragged = false;
  if (double_click_is_second_press_) {
    for (Arrow& arrow : arrows) arrow.clicked = false;
  }

  ImDrawList* painter = ImGui::GetWindowDrawList();
  painted_texture_.reset();
  // Where the pointer was in the previous frame, for this frame's drag movement.
  const std::optional<shell::Point> previous_pointer = previous_pointer_;
  previous_pointer_ = ctx.input().pointer;
  if (const auto text = placeholder_text()) {
    shell::centered_text(ctx, ctx.font(shell::FontFamily::Proportional, PLACEHOLDER_TEXT_SIZE),
                         middle, PLACEHOLDER_COLOUR, *text);
  } else if (texture || display_texture) {
    apply_fit(size.x, size.y, now);
    const shell::InputSnapshot& input = ctx.input();
    if (view_dragged) {
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      // ImGui keeps the pointer in whole points; the shell's is as fine as the device's pixels,
      // so on a display scaled above 100 % the picture follows the pointer to the pixel.
      if (input.pointer && previous_pointer) {
        pan_by(
            Vec2{input.pointer->x - previous_pointer->x, input.pointer->y - previous_pointer->y});
      } else {
        pan_by(Vec2{delta.x, delta.y});
      }
    }
    const float wheel = view_hovered ? input.wheel_y : 0.0f;
    if (wheel != 0.0f) {
      std::optional<Vec2> anchor;
      if (input.pointer) anchor = Vec2{input.pointer->x, input.pointer->y};
      zoom_at(wheel, anchor, Vec2{middle.x, middle.y}, now);
    }
    const ViewRect rect = snapped_to_device_pixels(
        picture_rect(ViewRect{Vec2{area.min.x, area.min.y}, Vec2{area.max.x, area.max.y}}),
        pixels_per_point);
    const float drawn_width = (rect.max.x - rect.min.x) * pixels_per_point;
    const float drawn_height = (rect.max.y - rect.min.y) * pixels_per_point;
    schedule_display_copy(drawn_width, drawn_height, now);
    // Texture content is premultiplied on upload; no background is painted behind it.
    if (const shell::TextureHandle* shown = texture_to_paint(drawn_width, drawn_height)) {
      ImVec2 max(rect.max.x, rect.max.y);
      // A display copy made for this size is painted at its own pixel size (less than a pixel off
      // the geometry), one texel on one device pixel.
      if (display_texture && shown == &*display_texture &&
          std::fabs(static_cast<float>(shown->width()) - drawn_width) <= 1.0f &&
          std::fabs(static_cast<float>(shown->height()) - drawn_height) <= 1.0f) {
        max = ImVec2(rect.min.x + static_cast<float>(shown->width()) / pixels_per_point,
                     rect.min.y + static_cast<float>(shown->height()) / pixels_per_point);
      }
      shell::paint_texture(painter, *shown, ImVec2(rect.min.x, rect.min.y), max);
      painted_texture_ = *shown;
    }
  }

  if (!with_arrows) return;
  for (const Arrow& arrow : arrows) {
    const float d = static_cast<float>(arrow.direction);
    const ImVec2 c = arrow.centre;
    const ImVec2 tip(c.x + ARROW_TIP * d, c.y);
    const ImVec2 upper(c.x - ARROW_BASE_BEHIND * d, c.y - ARROW_BASE_HALF);
    const ImVec2 lower(c.x - ARROW_BASE_BEHIND * d, c.y + ARROW_BASE_HALF);
    // Clockwise on screen for either direction.
    const std::array<ImVec2, 3> points = arrow.direction > 0
                                             ? std::array<ImVec2, 3>{tip, lower, upper}
                                             : std::array<ImVec2, 3>{tip, upper, lower};
    const PremultipliedColour colour = arrow.hovered ? ARROW_HOVERED : ARROW_IDLE;
    shell::fill_convex_premultiplied(painter, points.data(), 3, colour.r, colour.g, colour.b,
                                     colour.a);
  }
  for (const Arrow& arrow : arrows) {
    if (arrow.clicked) step(arrow.direction);
  }
}

}  // namespace orvane::app
