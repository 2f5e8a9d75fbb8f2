// Windows: SDL reports window sizes and positions in points (per-monitor DPI awareness with SDL's
// DPI scaling), so a point is one window unit.
#include "shell/desktop_scale.hpp"

namespace orvane::shell {

float window_units_per_point(SDL_Window*) { return 1.0f; }

}  // namespace orvane::shell
