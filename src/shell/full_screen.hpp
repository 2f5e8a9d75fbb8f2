// Full screen at the desktop's resolution for the shell's window, and back to the window's own
// size and place.
#pragma once

#include <SDL_rect.h>

#include <optional>

struct SDL_Window;

namespace orvane::shell {

class FullScreen {
 public:
  // Enters or leaves full screen; returns whether the window is full screen afterwards.
  bool set(SDL_Window* window, bool on);

 private:
  // The window's size and place before the shell itself moved it over the monitor (no window
  // manager to ask); absent while a window manager or the system keeps them.
  std::optional<SDL_Rect> placed_;
};

// Whether something besides the window (a window manager, the compositor, the system) puts a
// window into full screen when SDL asks for it. X11: an EWMH window manager that supports
// _NET_WM_STATE_FULLSCREEN; without one a request is only a message nobody reads.
bool window_system_does_full_screen(SDL_Window* window);

}  // namespace orvane::shell
