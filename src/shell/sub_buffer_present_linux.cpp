// X11: glXCopySubBufferMESA (GLX_MESA_copy_sub_buffer) on the window SDL created, when the
// window's context is a GLX one and the screen's GLX lists the extension. glXGetProcAddress
// answers for any name, so the extension string decides, not the entry point.
#include "shell/sub_buffer_present.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <string_view>

#include <X11/Xlib.h>

namespace orvane::shell {
namespace {

using QueryExtensions = const char* (*)(Display*, int);
using GetCurrentContext = void* (*)();
using CopySubBuffer = void (*)(Display*, unsigned long, int, int, int, int);

constexpr std::string_view EXTENSION = "GLX_MESA_copy_sub_buffer";

bool lists_extension(const char* names) {
  if (names == nullptr) return false;
  std::string_view rest(names);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    if (rest.substr(0, space) == EXTENSION) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

SubBufferPresenter::SubBufferPresenter(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  // An EGL context on X11 (SDL's choice when asked for it) has no GLX context current.
  const auto current =
      reinterpret_cast<GetCurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
  const auto query =
      reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  if (current == nullptr || query == nullptr || current() == nullptr) return;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0 ||
      attributes.screen == nullptr) {
    return;
  }
  if (!lists_extension(query(display, XScreenNumberOfScreen(attributes.screen)))) return;
  void* copy = SDL_GL_GetProcAddress("glXCopySubBufferMESA");
  if (copy == nullptr) return;
  copy_ = copy;
  display_ = display;
  drawable_ = info.info.x11.window;
}

void SubBufferPresenter::present(int x, int y, int width, int height) const {
  if (copy_ == nullptr || width <= 0 || height <= 0) return;
  reinterpret_cast<CopySubBuffer>(copy_)(static_cast<Display*>(display_), drawable_, x, y, width,
                                         height);
}

}  // namespace orvane::shell
