// Fonts for the Windows build's SVG text: librsvg lays text out with Pango, and Pango here finds
// fonts through fontconfig, as on Linux, over the fonts of Windows.
#pragma once

namespace orvane::svg_render {

// Makes fontconfig's default configuration (its own rules, built in) with the Windows font
// folder and the user's own font folder, its cache under the user's local application data, the
// current one, and Pango's fontconfig font map the default of the calling thread. Scans the folders
// now (a cached folder only has its cache read). False when fontconfig could not be set up: text
// then draws with no font. FONTCONFIG_FILE, when set, names the configuration file to use instead.
bool use_windows_fonts();

}  // namespace orvane::svg_render
