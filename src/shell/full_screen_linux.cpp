// X11: full screen is the window manager's business (EWMH _NET_WM_STATE_FULLSCREEN); the check
// reads the root window's properties through SDL's own connection. Other drivers (Wayland) do it
// in the compositor.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include "shell/full_screen.hpp"

namespace orvane::shell {
namespace {

// The window a property of `owner` names, when it holds exactly one.
std::optional<Window> window_property(Display* display, Window owner, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::optional<Window> value;
  if (XGetWindowProperty(display, owner, property, 0, 1, False, XA_WINDOW, &type, &format, &items,
                         &remaining, &data) == Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && items == 1) {
    value = *reinterpret_cast<Window*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool root_lists_atom(Display* display, Window root, Atom list, Atom wanted) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, root, list, 0, 4096, False, XA_ATOM, &type, &format, &items,
                         &remaining, &data) == Success &&
      data != nullptr && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items && !found; ++i) found = atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

bool window_system_does_full_screen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) return true;
  if (info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  if (display == nullptr) return true;
  XWindowAttributes attributes{};
  Window root = DefaultRootWindow(display);
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) != 0 &&
      attributes.root != 0) {
    root = attributes.root;
  }
  // A live EWMH window manager names its check window on the root and on that window itself; a
  // window manager that has gone leaves the root naming a window that no longer exists, whose
  // BadWindow error is expected here and dropped.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XSync(display, False);
  int (*const previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_x_error);
  const std::optional<Window> wm = window_property(display, root, check);
  const bool live = wm && window_property(display, *wm, check) == wm;
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!live) return false;
  return root_lists_atom(display, root, XInternAtom(display, "_NET_SUPPORTED", False),
                         XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
}

}  // namespace orvane::shell
