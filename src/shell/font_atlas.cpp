#include "shell/font_atlas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include "base/utf8.hpp"

namespace orvane::shell {

std::vector<ImWchar> bmp_code_points(std::string_view utf8) {
  std::vector<ImWchar> out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  while (p < end) {
    const char32_t cp = next_utf8(p, end);
    if (cp == ILL_FORMED_UTF8 || cp == 0 || cp > 0xFFFF) continue;
    out.push_back(static_cast<ImWchar>(cp));
  }
  return out;
}

namespace {

// ImGui's FreeType builder sizes a font by its real dimension (ascender - descender, in whole
// pixels), while a font size here is the em. The factor converts one into the other; 1 for
// ImGui's built-in font and for anything FreeType cannot open.
float real_dimension_per_em(std::span<const uint8_t> bytes, int face_index) {
  if (bytes.empty()) return 1.0f;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 1.0f;
  float factor = 1.0f;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), face_index,
                         &face) == 0) {
    if (face->units_per_EM > 0 && face->ascender > face->descender) {
      factor = static_cast<float>(face->ascender - face->descender) /
               static_cast<float>(face->units_per_EM);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return factor;
}

}  // namespace

FontAtlas::FontAtlas()
    : definitions_(FontDefinitions::defaults()), sizes_(kAtlasSizes.begin(), kAtlasSizes.end()) {
  // Printable ASCII, Latin-1 and the replacement character are there from the start; everything
  // else (all CJK text) arrives through request().
  for (uint32_t cp = 0x20; cp <= 0x7E; ++cp) requested_.set(cp);
  for (uint32_t cp = 0xA0; cp <= 0xFF; ++cp) requested_.set(cp);
  requested_.set(0xFFFD);
  rebuild_ranges();
}

void FontAtlas::set_definitions(const FontDefinitions& definitions) {
  // The same set again (the atlas was built ahead from it) keeps what is built.
  if (definitions == definitions_) return;
  definitions_ = definitions;
  dimension_factors_.clear();
  dirty_ = true;
}

void FontAtlas::set_pixels_per_point(float scale) {
  if (!std::isfinite(scale) || scale < 0.25f || scale > 8.0f) scale = 1.0f;
  if (std::fabs(scale - pixels_per_point_) < 0.001f) return;
  pixels_per_point_ = scale;
  dirty_ = true;
}

float FontAtlas::dimension_factor(const std::string& name, const FontData& data) {
  auto found = dimension_factors_.find(name);
  if (found != dimension_factors_.end()) return found->second;
  const float factor = real_dimension_per_em(data.bytes, data.face_index);
  dimension_factors_[name] = factor;
  return factor;
}

bool FontAtlas::request(std::string_view utf8) {
  bool added = false;
  for (ImWchar cp : bmp_code_points(utf8)) {
    if (requested_.test(cp)) continue;
    requested_.set(cp);
    added = true;
  }
  if (added) dirty_ = true;
  return added;
}

void FontAtlas::rebuild_ranges() {
  ranges_.clear();
  uint32_t cp = 1;
  while (cp < 0x10000) {
    if (!requested_.test(cp)) {
      ++cp;
      continue;
    }
    uint32_t last = cp;
    while (last + 1 < 0x10000 && requested_.test(last + 1)) ++last;
    ranges_.push_back(static_cast<ImWchar>(cp));
    ranges_.push_back(static_cast<ImWchar>(last));
    cp = last + 1;
  }
  ranges_.push_back(0);
}

void FontAtlas::release_borrowed(ImFontAtlas& atlas) {
  // ImGui copies font data it does not own (8 MB for a CJK font, once per size and rebuild), so
  // the embedded bytes are handed over as "owned" and taken back here before the atlas would free
  // them (on Clear and when the ImGui context is destroyed).
  for (ImFontConfig& config : atlas.ConfigData) {
    for (const void* borrowed : borrowed_) {
      if (config.FontData == borrowed) config.FontDataOwnedByAtlas = false;
    }
  }
}

bool FontAtlas::rebuild(ImFontAtlas& atlas) {
  rebuild_ranges();
  release_borrowed(atlas);
  atlas.Clear();
  borrowed_.clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Unhinted outlines, as the shapes are designed; also spares running TrueType bytecode at start.
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
  fonts_.clear();
  // Proportional first: ImGui's default font (Fonts[0]) is the proportional family at 16 points.
  for (FontFamily family : families_) {
    auto found = definitions_.families.find(family);
    if (found == definitions_.families.end()) continue;
    for (float size : sizes_) {
      ImFont* first = nullptr;
      for (const std::string& name : found->second) {
        auto data = definitions_.fonts.find(name);
        if (data == definitions_.fonts.end()) continue;
        ImFontConfig config;
        config.MergeMode = first != nullptr;
        config.GlyphRanges = ranges_.data();
        // The em is the requested size (times the font's own scale); the builder wants the real
        // dimension in whole pixels.
        config.SizePixels =
            std::max(1.0f, std::round(size * data->second.scale * pixels_per_point_ *
                                      dimension_factor(name, data->second)));
        config.GlyphOffset = ImVec2(0.0f, data->second.y_offset);
        config.FontNo = data->second.face_index;
        config.FontDataOwnedByAtlas = true;  // no copy; see release_borrowed()
        std::snprintf(config.Name, sizeof(config.Name), "%s, %.0fpt", name.c_str(),
                      static_cast<double>(size));
        ImFont* added = nullptr;
        if (data->second.bytes.empty()) {
          // No bytes: ImGui's own built-in font (ProggyClean).
          added = atlas.AddFontDefault(&config);
        } else {
          borrowed_.push_back(data->second.bytes.data());
          added = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data->second.bytes.data()),
                                             static_cast<int>(data->second.bytes.size()),
                                             config.SizePixels, &config, ranges_.data());
        }
        if (first == nullptr) first = added;
      }
      if (first != nullptr) fonts_[{family, size}] = first;
    }
  }
  if (atlas.Fonts.empty()) atlas.AddFontDefault();
  dirty_ = false;
  const bool built = atlas.Build();
  if (!built) {
    // A font the builder cannot read: fall back to ImGui's own font rather than no text at all.
    release_borrowed(atlas);
    atlas.Clear();
    borrowed_.clear();
    fonts_.clear();
    atlas.AddFontDefault();
    atlas.Build();
  }
  return built;
}

ImFont* FontAtlas::font(FontFamily family, float size) {
  if (std::find(families_.begin(), families_.end(), family) == families_.end()) {
    families_.push_back(family);
    dirty_ = true;
  }
  if (std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end() && size > 0.0f &&
      size <= 512.0f && std::isfinite(size)) {
    sizes_.push_back(size);
    dirty_ = true;
  }
  ImFont* best = nullptr;
  float best_distance = 0.0f;
  for (const auto& [key, font] : fonts_) {
    if (key.first != family) continue;
    const float distance = std::fabs(key.second - size);
    if (best == nullptr || distance < best_distance) {
      best = font;
      best_distance = distance;
    }
  }
  if (best == nullptr && ImGui::GetCurrentContext() != nullptr) best = ImGui::GetFont();
  return best;
}

}  // namespace orvane::shell
