// The first size and position of the window: the wanted client area in points, made smaller
// (same aspect) when the display's work area cannot hold it with its frame.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/desktop_scale.hpp"

namespace orvane::shell {
namespace {

constexpr float WAYLAND_FRAME_ALLOWANCE = 72.0f;

int extent(float points, float units) {
  if (!std::isfinite(points) || points < 1.0f) return 1;
  return static_cast<int>(std::lround(std::min(points * units, 16384.0f)));
}

UnitRect work_area(int display) {
  SDL_Rect usable{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return UnitRect{};
  return UnitRect{usable.x, usable.y, usable.w, usable.h};
}

void apply(SDL_Window* window, const WindowPlacement& placement, int x, int y) {
  int current_width = 0;
  int current_height = 0;
  SDL_GetWindowSize(window, &current_width, &current_height);
  if (placement.width != current_width || placement.height != current_height) {
    SDL_SetWindowSize(window, placement.width, placement.height);
  }
  if (placement.x && placement.y) {
    SDL_SetWindowPosition(window, *placement.x, *placement.y);
  } else if (placement.width != current_width || placement.height != current_height) {
    SDL_SetWindowPosition(window, x, y);
  }
}

}  // namespace

float size_new_window(SDL_Window* window, float inner_width, float inner_height) {
  const float units = window_units_per_point(window);
  const int width = extent(inner_width, units);
  const int height = extent(inner_height, units);
  const int display = SDL_GetWindowDisplayIndex(window);
  const UnitRect work = work_area(display);
  FrameBorders frame;
  if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) {
    frame = FrameBorders{};  // not known before the window is shown (X11 without a frame yet)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "wayland") == 0) {
      // A Wayland client learns neither the compositor's panels nor the size of the title bar
      // drawn for it (libdecor), and its usable bounds are the whole output: room is kept for
      // both, a tenth of the output's height and at least WAYLAND_FRAME_ALLOWANCE points.
      frame.top =
          std::max(static_cast<int>(std::lround(WAYLAND_FRAME_ALLOWANCE * units)), work.h / 10);
    }
  }
  // Where SDL puts a window without a position: centred on its display's whole bounds.
  int system_x = 0;
  int system_y = 0;
  SDL_GetWindowPosition(window, &system_x, &system_y);
  SDL_Rect bounds{};
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
    system_x = bounds.x + (bounds.w - width) / 2;
    system_y = bounds.y + (bounds.h - height) / 2;
  }
  apply(window, place_window(width, height, work, frame, system_x, system_y), system_x, system_y);
  return units;
}

void refit_shown_window(SDL_Window* window, float inner_width, float inner_height, float units) {
  // An X11 window manager announces the frame (_NET_FRAME_EXTENTS) as it maps the window; SDL
  // takes it from the property's change event.
  SDL_PumpEvents();
  FrameBorders frame;
  if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0 ||
      (frame.top == 0 && frame.left == 0 && frame.bottom == 0 && frame.right == 0)) {
    return;  // no frame known now either: the placement made before stands
  }
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  const WindowPlacement placement =
      place_window(extent(inner_width, units), extent(inner_height, units),
                   work_area(SDL_GetWindowDisplayIndex(window)), frame, x, y);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window, &width, &height);
  if (placement.width == width && placement.height == height &&
      (!placement.x || (*placement.x == x && *placement.y == y))) {
    return;
  }
  apply(window, placement, x, y);
}

}  // namespace orvane::shell
