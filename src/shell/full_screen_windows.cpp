// Windows: the system itself resizes a window that SDL makes full screen, and gives it back its
// place afterwards.
#include "shell/full_screen.hpp"

namespace orvane::shell {

bool window_system_does_full_screen(SDL_Window*) { return true; }

}  // namespace orvane::shell
