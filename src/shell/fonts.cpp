/*
 * Builds the default font set; the families refer to fonts by their key in the map, so a renamed
 * font must be renamed in its family list too.
 */
#include "shell/fonts.hpp"

#include "shell/embedded.hpp"

ORVANE_DECLARE_EMBEDDED(orvane_latin_font)

namespace orvane::shell {

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions definitions;
  definitions.fonts["latin"] = FontData{orvane_latin_font(), 0, 1.0f, 0.0f};
  // Empty bytes stand for ImGui's built-in ProggyClean.
  definitions.fonts["imgui-default"] = FontData{};
  definitions.families[FontFamily::Proportional] = {"latin"};
  definitions.families[FontFamily::Monospace] = {"imgui-default"};
  return definitions;
}

}  // namespace orvane::shell
