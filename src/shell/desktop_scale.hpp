// The scale a Linux X11 desktop asks applications to draw at, and the placement of a new window
// inside the screen's work area.
#pragma once

#include <optional>
#include <string_view>

struct SDL_Window;

namespace orvane::shell {

// Bounds of the desktop scale taken from the environment or the X resources.
inline constexpr float MIN_DESKTOP_SCALE = 1.0f;
inline constexpr float MAX_DESKTOP_SCALE = 6.0f;

// What the desktop sets: the root window's RESOURCE_MANAGER text (absent when there is none) and
// the GDK_SCALE and QT_SCALE_FACTOR variables (null when unset).
struct DesktopScaleSources {
  std::optional<std::string_view> resources;
  const char* gdk_scale = nullptr;
  const char* qt_scale_factor = nullptr;
};

// The value of the Xft.dpi resource in an X resource database text ("Xft.dpi:\t192" lines, as
// xrdb writes them); absent when it is missing or not a positive number.
std::optional<float> xft_dpi(std::string_view resources);

// Points to X11 pixels. GDK_SCALE (the integer window scale GTK takes) wins, then
// QT_SCALE_FACTOR, then Xft.dpi / 96 (what GNOME, KDE and Xfce set for their scaling), else 1.
// Fractions are taken in steps of a quarter, as Windows offers them, so that 1.5 or 1.25 stay
// exact and a dpi of 100 is not turned into a blurry 1.04; the result lies within
// [MIN_DESKTOP_SCALE, MAX_DESKTOP_SCALE].
float desktop_scale(const DesktopScaleSources& sources);

// The window system's units per point for a new window: the X11 desktop's scale under the x11
// video driver; 1 elsewhere (Windows and Wayland report sizes in points already).
float window_units_per_point(SDL_Window* window);

struct UnitRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

struct FrameBorders {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

struct WindowPlacement {
  int width = 0;  // client area
  int height = 0;
  // Client-area origin; absent when the system's own placement is kept.
  std::optional<int> x;
  std::optional<int> y;
};

// The client size for `wanted` (client width and height in window units) on a screen whose work
// area is `work` (window units) with `frame` around the client area, the system having put the
// client area's origin at (system_x, system_y). When the framed window fits the work area, the
// wanted size stays, and so does the system's position if the frame lies inside the work area
// there (else the window is centred in it). When it does not fit, the client becomes the largest
// of the same aspect that does, centred in the work area.
WindowPlacement place_window(int wanted_width, int wanted_height, const UnitRect& work,
                             const FrameBorders& frame, int system_x, int system_y);

// The window's device pixels per point where the platform states it exactly (Windows: the DPI of
// the window's monitor / 96); absent where the drawable and window sizes give it (X11, Wayland).
std::optional<float> window_dpi_scale(SDL_Window* window);

// Sizes a new, still hidden window for a client area of inner_width x inner_height points on the
// display it was created on (place_window with that display's work area and the window's frame)
// and returns its window units per point.
float size_new_window(SDL_Window* window, float inner_width, float inner_height);

// Once the window is shown: when a frame has become known that size_new_window could not see (an
// X11 window manager's title bar and borders, _NET_FRAME_EXTENTS), places the window again with it.
void refit_shown_window(SDL_Window* window, float inner_width, float inner_height, float units);

}  // namespace orvane::shell
