// What the windowed and the headless context share: the input snapshot, the font atlas, textures
// through a backend, and the panel bookkeeping of the current frame.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/context.hpp"
#include "shell/font_atlas.hpp"
#include "shell/panels.hpp"
#include "shell/texture_state.hpp"

namespace orvane::shell {

class ContextCore : public Context {
 public:
  explicit ContextCore(std::shared_ptr<TextureBackend> textures);

  const InputSnapshot& input() const override { return input_; }
  bool full_screen() const override { return full_screen_; }
  void set_full_screen(bool on) override;
  TextureHandle load_texture(const std::string& name, ColorImage image,
                             TextureOptions options) override;
  TextureUpload begin_texture_upload(const std::string& name, ColorImage image,
                                     TextureOptions options) override;
  void set_fonts(const FontDefinitions& definitions) override;
  ImFont* font(FontFamily family, float size) override;
  void ensure_glyphs(std::string_view utf8) override;
  float pixels_per_point() const override { return pixels_per_point_; }

  // Shell side (UI thread).
  InputSnapshot& mutable_input() { return input_; }
  FontAtlas& atlas() { return atlas_; }
  // The device pixels per point of the frame about to be laid out (the atlas keeps its glyphs
  // through changes too small to see).
  void set_pixels_per_point(float scale) {
    pixels_per_point_ = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
  }
  // Starts a frame's layout: the whole display is free.
  void begin_layout(ImVec2 display_size);
  // The area the panels of this frame have not taken yet.
  Rect& free_area() { return free_area_; }
  // Height a panel had in the previous frame; a change asks for one more frame to settle.
  float remembered_height(const std::string& id) const;
  void remember_height(const std::string& id, float height);
  // True once per frame in which the layout or the glyph set changed and another frame is needed.
  bool take_settle_request();
  // True once after the application asked for the other full-screen state.
  bool take_full_screen_change() { return std::exchange(full_screen_changed_, false); }
  // The state the platform reached (a refusal leaves the window as it was).
  void note_full_screen(bool on) { full_screen_ = on; }

 protected:
  std::shared_ptr<TextureBackend> textures_;

 private:
  InputSnapshot input_;
  FontAtlas atlas_;
  Rect free_area_;
  std::map<std::string, float> panel_heights_;
  bool settle_ = false;
  bool full_screen_ = false;
  bool full_screen_changed_ = false;
  float pixels_per_point_ = 1.0f;
};

// The core behind a context, or null for a foreign Context implementation.
ContextCore* core_of(Context& context);

}  // namespace orvane::shell
