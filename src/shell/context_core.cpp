/*
 * Keeps the state that outlives one call within a frame and gathers the reasons for drawing
 * another one. A new font set, text or a font size the atlas still has to take in, and a panel
 * height that moved all raise settle_, which take_settle_request reads and clears together.
 * Full-screen requests are held as a state plus a pending mark.
 */
#include "shell/context_core.hpp"

#include <cmath>
#include <utility>

namespace orvane::shell {

ContextCore::ContextCore(std::shared_ptr<TextureBackend> textures)
    : textures_(std::move(textures)) {}

TextureHandle ContextCore::load_texture(const std::string& name, ColorImage image,
                                        TextureOptions options) {
  return create_texture(textures_, name, std::move(image), options);
}

TextureUpload ContextCore::begin_texture_upload(const std::string& name, ColorImage image,
                                                TextureOptions options) {
  // The state starts with just the name and the backend; the image goes to the upload, which sends
  // it in slices.
  TextureHandle texture(std::make_shared<TextureHandle::State>(name, textures_));
  return TextureUpload(std::move(texture), std::move(image), options);
}

void ContextCore::set_fonts(const FontDefinitions& definitions) {
  atlas_.set_definitions(definitions);
  settle_ = true;
}

ImFont* ContextCore::font(FontFamily family, float size) {
  ImFont* font = atlas_.font(family, size);
  if (atlas_.needs_rebuild()) settle_ = true;
  return font;
}

void ContextCore::ensure_glyphs(std::string_view utf8) {
  if (atlas_.request(utf8)) settle_ = true;
}

void ContextCore::begin_layout(ImVec2 display_size) {
  free_area_ = Rect{ImVec2(0.0f, 0.0f), display_size};
}

float ContextCore::remembered_height(const std::string& id) const {
  auto found = panel_heights_.find(id);
  return found == panel_heights_.end() ? 0.0f : found->second;
}

void ContextCore::remember_height(const std::string& id, float height) {
  // An unknown id starts at 0, so a first height of 40 asks for another frame, while a shift of
  // 0.005 does not.
  float& stored = panel_heights_[id];
  if (std::fabs(stored - height) > 0.01f) settle_ = true;
  stored = height;
}

void ContextCore::set_full_screen(bool on) {
  // Repeating the current state must not reach the toggle below, or the second request would
  // cancel the first.
  if (on == full_screen_) return;
  full_screen_ = on;
  // Asked twice in one frame (on, then off again) is no change at all.
  full_screen_changed_ = !full_screen_changed_;
}

bool ContextCore::take_settle_request() { return std::exchange(settle_, false); }

ContextCore* core_of(Context& context) { return dynamic_cast<ContextCore*>(&context); }

}  // namespace orvane::shell
