// The X11 desktop's scale: X11 has no points, so the scale the desktop sets for applications is
// read from the environment and from the root window's RESOURCE_MANAGER property (Xft.dpi).
// Under Wayland the compositor's scale reaches the window through SDL (points and a drawable in
// pixels), and nothing is read here.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <string>

#include "shell/desktop_scale.hpp"

namespace orvane::shell {
namespace {

// RESOURCE_MANAGER of the window's screen, as current as the server holds it (Xlib's own copy,
// XResourceManagerString, is the one of the time the connection was opened).
std::optional<std::string> root_resources(Display* display, Window window) {
  XWindowAttributes attributes{};
  Window root = DefaultRootWindow(display);
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.root != 0) {
    root = attributes.root;
  }
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> text;
  // At most 1 MiB (the length is counted in 32-bit units); the database is a few kilobytes.
  if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1L << 18, False, XA_STRING, &type,
                         &format, &items, &remaining, &data) == Success &&
      data != nullptr && format == 8) {
    text.emplace(reinterpret_cast<const char*>(data), items);
  }
  if (data != nullptr) XFree(data);
  return text;
}

}  // namespace

float window_units_per_point(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    return 1.0f;
  }
  const std::optional<std::string> resources =
      root_resources(info.info.x11.display, info.info.x11.window);
  DesktopScaleSources sources;
  if (resources) sources.resources = *resources;
  sources.gdk_scale = std::getenv("GDK_SCALE");
  sources.qt_scale_factor = std::getenv("QT_SCALE_FACTOR");
  return desktop_scale(sources);
}

// X11: the drawable is the window, at the desktop's scale; Wayland: the drawable is the window in
// points times the output's whole-number scale. Both ratios are exact.
std::optional<float> window_dpi_scale(SDL_Window*) { return std::nullopt; }

}  // namespace orvane::shell
