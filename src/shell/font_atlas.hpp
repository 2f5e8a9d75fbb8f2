// The ImGui font atlas built from a font set, with glyphs added on demand.
#pragma once

#include <array>
#include <bitset>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "shell/fonts.hpp"

namespace orvane::shell {

// The sizes every family is baked at from the start (body/button text and the placeholder).
inline constexpr std::array<float, 2> kAtlasSizes = {16.0f, 20.0f};

// Basic Multilingual Plane code points of a UTF-8 text; ill-formed sequences and code points above
// U+FFFF are left out (ImGui's 16-bit ImWchar draws those as the fallback glyph).
std::vector<ImWchar> bmp_code_points(std::string_view utf8);

class FontAtlas {
 public:
  FontAtlas();

  void set_definitions(const FontDefinitions& definitions);
  // Queues the code points of a text that were never asked for. Returns true if any was new.
  bool request(std::string_view utf8);
  // True when the next frame must rebuild the atlas (new glyphs, sizes or fonts).
  bool needs_rebuild() const { return dirty_; }
  // Clears and rebuilds the atlas on the CPU (FreeType builder). The GPU copy is the caller's.
  bool rebuild(ImFontAtlas& atlas);
  // The font of a family at the nearest baked size; an unbaked size is added at the next rebuild.
  ImFont* font(FontFamily family, float size);
  bool requested(ImWchar code_point) const { return requested_.test(code_point); }
  // Physical pixels per point: glyphs are rasterised at this multiple (crisp on HiDPI displays)
  // and drawn at 1 / scale through ImGui's FontGlobalScale.
  void set_pixels_per_point(float scale);
  float pixels_per_point() const { return pixels_per_point_; }
  // Takes back the font bytes lent to the atlas; call before the ImGui context is destroyed.
  void release_borrowed(ImFontAtlas& atlas);

 private:
  void rebuild_ranges();
  float dimension_factor(const std::string& name, const FontData& data);

  FontDefinitions definitions_;
  std::bitset<0x10000> requested_;
  std::vector<ImWchar> ranges_;
  std::vector<float> sizes_;
  // Families baked into the atlas: the proportional one always, others once asked for.
  std::vector<FontFamily> families_ = {FontFamily::Proportional};
  std::map<std::pair<FontFamily, float>, ImFont*> fonts_;
  std::map<std::string, float> dimension_factors_;
  std::vector<const void*> borrowed_;
  float pixels_per_point_ = 1.0f;
  bool dirty_ = true;
};

}  // namespace orvane::shell
