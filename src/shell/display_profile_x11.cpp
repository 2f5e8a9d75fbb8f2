// The display profile under X11, read through SDL's own connection to the X server.
#include <SDL.h>
#include <SDL_syswm.h>

#include "shell/display_profile.hpp"

namespace orvane::shell {

std::vector<uint8_t> read_display_profile(SDL_Window* window) {
  std::vector<uint8_t> profile;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return profile;
  }
  Display* display = info.info.x11.display;
  if (display == nullptr) return profile;
  const Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
  if (atom == None) return profile;
  // The profile of the screen the window is on (the first monitor's, when several share it).
  XWindowAttributes attributes{};
  Window root = DefaultRootWindow(display);
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) != 0 && attributes.root != 0) {
    root = attributes.root;
  }
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units.
  const long length = static_cast<long>(MAX_DISPLAY_PROFILE_SIZE / 4);
  if (XGetWindowProperty(display, root, atom, 0, length, False, AnyPropertyType, &type, &format,
                         &items, &remaining, &data) == Success &&
      data != nullptr && format == 8 && remaining == 0 && items > 0) {
    profile.assign(data, data + items);
  }
  if (data != nullptr) XFree(data);
  return profile;
}

}  // namespace orvane::shell
