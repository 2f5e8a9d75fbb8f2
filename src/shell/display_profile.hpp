// The ICC profile of the display a window shows on, as bytes for the decoders; empty when the
// platform gives none (the display is then taken as sRGB).
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace orvane::shell {

// Longest display profile taken; anything larger is ignored.
inline constexpr size_t MAX_DISPLAY_PROFILE_SIZE = 16u << 20;

// X11: the root window's _ICC_PROFILE property (the ICC Profiles in X specification, which colour
// managers such as colord set). Wayland and other drivers: empty.
// Windows: the monitor's profile is not read yet (this is where GetICMProfileW on the window's
// monitor would go); empty, so pictures are converted for sRGB.
std::vector<uint8_t> read_display_profile(SDL_Window* window);

}  // namespace orvane::shell
