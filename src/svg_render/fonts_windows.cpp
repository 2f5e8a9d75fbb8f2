#include "svg_render/fonts_windows.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdlib>
#include <string_view>

#include "svg_render/fontconfig_files.hpp"

// librsvg's gdk-pixbuf loader draws SVG documents embedded in SVG; gdk-pixbuf's table of built-in
// loaders names it (scripts/windows/gdk-pixbuf-svg-builtin.patch), but a static link reaches that
// table only after librsvg, so the helper names the loader itself and the linker keeps it.
extern "C" void _gdk_pixbuf__svg_fill_vtable(void* module);

namespace orvane::svg_render {

extern void (*const svg_pixbuf_loader)(void*);
void (*const svg_pixbuf_loader)(void*) = &_gdk_pixbuf__svg_fill_vtable;

bool use_windows_fonts() {
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return false;
  bool loaded = true;
  // FONTCONFIG_FILE names a configuration file to use instead, as for fontconfig everywhere.
  const char* named = std::getenv("FONTCONFIG_FILE");
  if (named != nullptr && *named != '\0') {
    loaded =
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(named), FcTrue) == FcTrue;
  } else {
    for (const std::string_view file : FONTCONFIG_FILES) {
      // fontconfig parses a NUL-terminated string; every entry is a literal, so it has one.
      loaded = FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(file.data()),
                                              FcTrue) == FcTrue &&
               loaded;
    }
  }
  if (!loaded || FcConfigBuildFonts(config) != FcTrue || FcConfigSetCurrent(config) != FcTrue) {
    FcConfigDestroy(config);
    return false;
  }
  PangoFontMap* font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (font_map == nullptr) {
    FcConfigDestroy(config);
    return false;
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(font_map));
  // The current configuration and the default font map hold their own references.
  g_object_unref(font_map);
  FcConfigDestroy(config);
  return true;
}

}  // namespace orvane::svg_render
