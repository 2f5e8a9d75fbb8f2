// Windows: the monitor's ICC profile is not read yet. When it is, it comes from GetICMProfileW on
// a device context of the window's monitor (MonitorFromWindow, GetMonitorInfoW for its device
// name, CreateDCW), read whole; until then the display is taken as sRGB.
#include "shell/display_profile.hpp"

namespace orvane::shell {

std::vector<uint8_t> read_display_profile(SDL_Window*) { return {}; }

}  // namespace orvane::shell
