// The shell's context: what the application may ask of the toolkit during a frame, and the one
// thing other threads may ask of it (a repaint).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "shell/fonts.hpp"
#include "shell/input.hpp"
#include "shell/texture.hpp"

namespace orvane::shell {

class Context {
 public:
  virtual ~Context() = default;

  // Any thread: draw a new frame as soon as possible.
  virtual void request_repaint() = 0;
  // UI thread: draw a frame once the duration has passed (the earliest request wins).
  virtual void request_repaint_after(std::chrono::nanoseconds delay) = 0;

  // GL_MAX_TEXTURE_SIZE (headless: a configurable value, 16384 by default).
  virtual uint64_t max_texture_side() const = 0;

  // Device pixels per point in this frame: 1 at 100 %, 1.5 or 2 on a scaled display.
  virtual float pixels_per_point() const { return 1.0f; }

  // The ICC profile of the display the window shows on, followed while the window lives (it
  // changes between frames when the window's monitor or that monitor's profile changes); null
  // when the platform gives none (sRGB). Headless: none unless a test sets one.
  virtual std::shared_ptr<const std::vector<uint8_t>> display_profile() const { return nullptr; }

  // This frame's input.
  virtual const InputSnapshot& input() const = 0;

  // Full screen at the desktop's resolution: the state last asked for. A change takes effect
  // once the current frame is drawn; the frames after it are laid out for the new size.
  virtual bool full_screen() const = 0;
  virtual void set_full_screen(bool on) = 0;

  // Creates a texture under a name; replacing content goes through the handle.
  virtual TextureHandle load_texture(const std::string& name, ColorImage image,
                                     TextureOptions options) = 0;
  // Creates a texture under a name whose content goes up in slices (TextureUpload::advance).
  virtual TextureUpload begin_texture_upload(const std::string& name, ColorImage image,
                                             TextureOptions options) = 0;

  // Installs a font set (from the next frame on).
  virtual void set_fonts(const FontDefinitions& definitions) = 0;
  // The font of a family at a size in points (16 and 20 are in the atlas).
  virtual ImFont* font(FontFamily family, float size) = 0;
  // Queues the code points of a UTF-8 text that the atlas lacks; they are added before the next
  // frame and a repaint is requested. Every text the app draws passes through here (the panel
  // and text helpers do it).
  virtual void ensure_glyphs(std::string_view utf8) = 0;
};

// The creation step's view of the shell.
struct CreationContext {
  Context& context;
  std::shared_ptr<Context> shared_context;  // a handle background threads may keep
  // The window's drawable size in device pixels (before any layout).
  uint32_t window_pixel_width = 0;
  uint32_t window_pixel_height = 0;
};

}  // namespace orvane::shell
