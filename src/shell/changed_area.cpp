#include "shell/changed_area.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::shell {
namespace {

struct Bounds {
  float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
  float x1 = std::numeric_limits<float>::lowest(), y1 = std::numeric_limits<float>::lowest();
  void add(float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// The four corners of an axis-aligned quad with its texture coordinates running along its axes,
// as AddImage makes it: the pixel extent and the texture coordinates at its left/top and
// right/bottom edges.
struct Quad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

std::optional<Quad> as_quad(const ImDrawList& list, const ImDrawCmd& cmd) {
  if (cmd.ElemCount != 6) return std::nullopt;
  Bounds pos;
  const ImDrawVert* corner[4] = {};
  int corners = 0;
  for (unsigned i = 0; i < 6; ++i) {
    const unsigned index = cmd.IdxOffset + i;
    if (index >= static_cast<unsigned>(list.IdxBuffer.Size)) return std::nullopt;
    const unsigned vertex = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(index)];
    if (vertex >= static_cast<unsigned>(list.VtxBuffer.Size)) return std::nullopt;
    const ImDrawVert* v = &list.VtxBuffer[static_cast<int>(vertex)];
    bool known = false;
    for (int k = 0; k < corners; ++k) known = known || corner[k] == v;
    if (!known) {
      if (corners == 4) return std::nullopt;
      corner[corners++] = v;
    }
    pos.add(v->pos.x, v->pos.y);
  }
  if (corners != 4 || !(pos.x1 > pos.x0) || !(pos.y1 > pos.y0)) return std::nullopt;
  // Each corner sits on the box's corners, with u decided by its x and v by its y alone.
  Quad quad{pos.x0, pos.y0, pos.x1, pos.y1, 0, 0, 0, 0};
  bool u0_set = false, u1_set = false, v0_set = false, v1_set = false;
  for (const ImDrawVert* v : corner) {
    const bool left = v->pos.x == pos.x0;
    const bool top = v->pos.y == pos.y0;
    if ((!left && v->pos.x != pos.x1) || (!top && v->pos.y != pos.y1)) return std::nullopt;
    float& u = left ? quad.u0 : quad.u1;
    bool& u_set = left ? u0_set : u1_set;
    float& v_edge = top ? quad.v0 : quad.v1;
    bool& v_set = top ? v0_set : v1_set;
    if ((u_set && u != v->uv.x) || (v_set && v_edge != v->uv.y)) return std::nullopt;
    u = v->uv.x;
    v_edge = v->uv.y;
    u_set = v_set = true;
  }
  if (quad.u0 == quad.u1 || quad.v0 == quad.v1) return std::nullopt;
  return quad;
}

// Where along [p0, p1] the texture coordinate t lies, t running from t0 at p0 to t1 at p1.
float along(float p0, float p1, float t0, float t1, float t) {
  return p0 + (t - t0) / (t1 - t0) * (p1 - p0);
}

// The pixel-space extent (in ImGui units) of a command's changed texels: the quad's part that
// shows them and one texel around, or the whole quad.
Bounds changed_extent(const ImDrawList& list, const ImDrawCmd& cmd, const TextureChange& change) {
  Bounds extent;
  if (const auto quad = as_quad(list, cmd); quad && change.width > 0 && change.height > 0) {
    const float w = static_cast<float>(change.width);
    const float h = static_cast<float>(change.height);
    const float u_a = (static_cast<float>(change.texels.x0) - 1.0f) / w;
    const float u_b = (static_cast<float>(change.texels.x1) + 1.0f) / w;
    const float v_a = (static_cast<float>(change.texels.y0) - 1.0f) / h;
    const float v_b = (static_cast<float>(change.texels.y1) + 1.0f) / h;
    const float xa = along(quad->x0, quad->x1, quad->u0, quad->u1, u_a);
    const float xb = along(quad->x0, quad->x1, quad->u0, quad->u1, u_b);
    const float ya = along(quad->y0, quad->y1, quad->v0, quad->v1, v_a);
    const float yb = along(quad->y0, quad->y1, quad->v0, quad->v1, v_b);
    extent.add(std::clamp(std::min(xa, xb), quad->x0, quad->x1),
               std::clamp(std::min(ya, yb), quad->y0, quad->y1));
    extent.add(std::clamp(std::max(xa, xb), quad->x0, quad->x1),
               std::clamp(std::max(ya, yb), quad->y0, quad->y1));
    return extent;
  }
  for (unsigned i = 0; i < cmd.ElemCount; ++i) {
    const unsigned index = cmd.IdxOffset + i;
    if (index >= static_cast<unsigned>(list.IdxBuffer.Size)) break;
    const unsigned vertex = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(index)];
    if (vertex >= static_cast<unsigned>(list.VtxBuffer.Size)) continue;
    const ImDrawVert& v = list.VtxBuffer[static_cast<int>(vertex)];
    extent.add(v.pos.x, v.pos.y);
  }
  return extent;
}

int floor_to_int(float value, int low, int high) {
  if (!std::isfinite(value)) return value > 0 ? high : low;
  return static_cast<int>(
      std::clamp(std::floor(value), static_cast<float>(low), static_cast<float>(high)));
}

int ceil_to_int(float value, int low, int high) {
  if (!std::isfinite(value)) return value > 0 ? high : low;
  return static_cast<int>(
      std::clamp(std::ceil(value), static_cast<float>(low), static_cast<float>(high)));
}

}  // namespace

// The framebuffer height ImGui's OpenGL3 renderer draws into (its viewport, from the bottom of
// the drawable): the display size times the scale, truncated, which a fractional scale can leave
// a pixel short of the drawable.
int renderer_height(const ImDrawData& data) {
  return static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
}

PixelBox changed_pixels(const ImDrawData& data, std::span<const TextureChange> changes,
                        int framebuffer_width, int framebuffer_height) {
  PixelBox box{framebuffer_width, framebuffer_height, 0, 0};
  const ImVec2 off = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  // Rows from the drawable's top where the renderer's viewport is shorter than the drawable.
  const auto shift = static_cast<float>(framebuffer_height - renderer_height(data));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      const TextureChange* change = nullptr;
      for (const TextureChange& c : changes) {
        if (c.id == cmd.TextureId) change = &c;
      }
      if (change == nullptr) continue;
      Bounds extent = changed_extent(list, cmd, *change);
      extent.x0 = std::max(extent.x0, cmd.ClipRect.x);
      extent.y0 = std::max(extent.y0, cmd.ClipRect.y);
      extent.x1 = std::min(extent.x1, cmd.ClipRect.z);
      extent.y1 = std::min(extent.y1, cmd.ClipRect.w);
      if (!(extent.x1 > extent.x0) || !(extent.y1 > extent.y0)) continue;
      // In framebuffer pixels, one more on every side for the rasteriser's rounding.
      const int x0 = floor_to_int((extent.x0 - off.x) * scale.x - 1.0f, 0, framebuffer_width);
      const int y0 =
          floor_to_int((extent.y0 - off.y) * scale.y + shift - 1.0f, 0, framebuffer_height);
      const int x1 = ceil_to_int((extent.x1 - off.x) * scale.x + 1.0f, 0, framebuffer_width);
      const int y1 =
          ceil_to_int((extent.y1 - off.y) * scale.y + shift + 1.0f, 0, framebuffer_height);
      if (x1 <= x0 || y1 <= y0) continue;
      box.x0 = std::min(box.x0, x0);
      box.y0 = std::min(box.y0, y0);
      box.x1 = std::max(box.x1, x1);
      box.y1 = std::max(box.y1, y1);
    }
  }
  if (box.empty()) return PixelBox{};
  return box;
}

void limit_draw_data(ImDrawData& data, const PixelBox& box, int framebuffer_height) {
  const ImVec2 off = data.DisplayPos;
  const ImVec2 scale = data.FramebufferScale;
  // The box in GL window coordinates (from the bottom).
  const int bx0 = box.x0;
  const int bx1 = box.x1;
  const int by0 = framebuffer_height - box.y1;
  const int by1 = framebuffer_height - box.y0;
  // The renderer's scissor boxes count from its own height (see renderer_height).
  const auto fb_height = static_cast<float>(renderer_height(data));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    ImDrawList& list = *data.CmdLists[n];
    for (ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      // The scissor box the renderer sets for the command (imgui_impl_opengl3.cpp, 1.86).
      const ImVec2 clip_min((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
      const ImVec2 clip_max((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
      if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) continue;
      const int sx = static_cast<int>(clip_min.x);
      const int sy = static_cast<int>(fb_height - clip_max.y);
      const int sw = static_cast<int>(clip_max.x - clip_min.x);
      const int sh = static_cast<int>(clip_max.y - clip_min.y);
      const int x0 = std::max(sx, bx0);
      const int x1 = std::min(sx + sw, bx1);
      const int y0 = std::max(sy, by0);
      const int y1 = std::min(sy + sh, by1);
      if (x1 <= x0 || y1 <= y0) {
        cmd.ClipRect = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);  // no area: the renderer skips it
        continue;
      }
      // A quarter of a pixel inside each whole-pixel edge, so that the renderer's truncations
      // give back exactly [x0, x1) x [y0, y1) whatever the rounding of the scale's division.
      const float min_x = static_cast<float>(x0) + 0.25f;
      const float max_x = static_cast<float>(x1) + 0.5f;
      const float max_y = fb_height - static_cast<float>(y0) - 0.25f;
      const float min_y = fb_height - static_cast<float>(y1) - 0.5f;
      cmd.ClipRect = ImVec4(min_x / scale.x + off.x, min_y / scale.y + off.y,
                            max_x / scale.x + off.x, max_y / scale.y + off.y);
    }
  }
}

}  // namespace orvane::shell
