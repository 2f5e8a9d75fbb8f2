/*
 * Switches a window to full screen in one of two ways: through SDL where the window system handles
 * it, else by sizing the window over its monitor. placed_ holds a value only while the second way
 * is in force, so leaving knows what to undo.
 */
#include "shell/full_screen.hpp"

#include <SDL.h>

namespace orvane::shell {

bool FullScreen::set(SDL_Window* window, bool on) {
  if (window == nullptr) return false;
  const bool by_system = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (on) {
    if (by_system || placed_) return true;
    if (window_system_does_full_screen(window)) {
      return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    }
    // Nobody to ask: the window covers the monitor it is on by itself, above the other windows.
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
    SDL_Rect place{};
    SDL_GetWindowPosition(window, &place.x, &place.y);
    SDL_GetWindowSize(window, &place.w, &place.h);
    placed_ = place;
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_RaiseWindow(window);
    return true;
  }
  if (placed_) {
    SDL_SetWindowSize(window, placed_->w, placed_->h);
    SDL_SetWindowPosition(window, placed_->x, placed_->y);
    placed_.reset();
  }
  // SDL returns 0 on success, so a refusal reports the window as still full screen.
  if (by_system) return SDL_SetWindowFullscreen(window, 0) != 0;
  return false;
}

}  // namespace orvane::shell
