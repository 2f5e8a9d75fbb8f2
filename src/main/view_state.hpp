// Zoom, pan and fit of the central view, and the rules that change them. Single precision
// throughout; points are the toolkit's logical units. The zoom counts device pixels per picture
// pixel, so 100 % shows every picture pixel on one pixel of the screen at any display scale; the
// area, the pan and the pointer stay in points.
#pragma once

#include <chrono>

namespace orvane::app {

inline constexpr float MIN_ZOOM = 0.01f;
inline constexpr float MAX_ZOOM = 32.0f;
inline constexpr float FIT_ZOOM_CAP = 1.0f;
inline constexpr float ZOOM_STEP = 1.2f;
inline constexpr float ZOOM_STEP_OUT = 0.8333333f;
inline constexpr float WHEEL_ZOOM_RATE = 0.002f;
inline constexpr float FIT_CHANGE_EPSILON = 0.0001f;
inline constexpr std::chrono::milliseconds SVG_RERENDER_DELAY{180};

struct Vec2 {
  float x = 0;
  float y = 0;
};

struct ViewState {
  Vec2 pan{0, 0};
  float zoom = 1.0f;  // device pixels per source pixel
  bool fit = true;
};

struct ViewRect {
  Vec2 min;
  Vec2 max;
};

}  // namespace orvane::app
