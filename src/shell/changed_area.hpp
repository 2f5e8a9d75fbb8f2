// Which pixels of a frame can differ from the frame on screen when only some textures' content
// changed and everything else that is drawn stayed the same, and drawing only those pixels.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>

#include "shell/texture.hpp"

namespace orvane::shell {

// The texels of one texture that changed; the texture is width x height texels.
struct TextureChange {
  ImTextureID id{};
  uint32_t width = 0;
  uint32_t height = 0;
  TexelRect texels;
};

// A rectangle of framebuffer pixels [x0, x1) x [y0, y1), from the top-left corner.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool operator==(const PixelBox&) const = default;
};

// The framebuffer pixels that the draw data paints from the changed texels, one box around
// them all (empty when no command draws a changed texture), within the framebuffer. A command
// that is one axis-aligned quad (ImDrawList::AddImage) contributes the screen rectangle of its
// changed texels and the texel beside them on every side (what linear filtering reads), one pixel
// more; any other command drawing a changed texture contributes all it covers.
PixelBox changed_pixels(const ImDrawData& data, std::span<const TextureChange> changes,
                        int framebuffer_width, int framebuffer_height);

// Limits every command of the draw data to the box: each command's clip rectangle becomes the
// part of the scissor box ImGui's OpenGL3 renderer would set for it that lies within `box`, given
// so that the renderer sets exactly that box (and skips commands left without area). Inside the
// box the pixels drawn are the ones the whole frame would draw. `framebuffer_height` is the
// drawable's, which `box` is given in.
void limit_draw_data(ImDrawData& data, const PixelBox& box, int framebuffer_height);

}  // namespace orvane::shell
