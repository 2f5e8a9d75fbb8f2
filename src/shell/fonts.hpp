// Font set: named font files in families of ordered fallbacks. Glyphs enter the atlas on demand.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

namespace orvane::shell {

enum class FontFamily { Proportional, Monospace };

struct FontData {
  std::span<const uint8_t> bytes;  // must outlive the shell (embedded data); empty: ImGui's own
  int face_index = 0;
  float scale = 1.0f;
  float y_offset = 0.0f;

  // The same bytes (not merely equal ones) with the same face, scale and offset.
  bool operator==(const FontData& other) const {
    return bytes.data() == other.bytes.data() && bytes.size() == other.bytes.size() &&
           face_index == other.face_index && scale == other.scale && y_offset == other.y_offset;
  }
};

struct FontDefinitions {
  std::map<std::string, FontData> fonts;
  std::map<FontFamily, std::vector<std::string>> families;

  // The shell's defaults: proportional = the embedded Latin sans font, monospace = ImGui's own.
  static FontDefinitions defaults();

  bool operator==(const FontDefinitions&) const = default;
};

}  // namespace orvane::shell
