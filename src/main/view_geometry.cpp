// Fit, drag, wheel zoom about the pointer, zoom steps about the centre, and the picture rectangle.
// All in single precision; positions and sizes in points, the zoom in device pixels per source
// pixel.
#include <algorithm>
#include <cmath>
#include <limits>

#include "browser/formats.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

// area / source, with the IEEE results spelled out: a zero source side gives +infinity (NaN when
// the area side is zero too) instead of relying on a division by zero.
float side_ratio(float area, float source) {
  if (source == 0.0f) {
    if (area == 0.0f || std::isnan(area)) return std::numeric_limits<float>::quiet_NaN();
    return area > 0.0f ? std::numeric_limits<float>::infinity()
                       : -std::numeric_limits<float>::infinity();
  }
  return area / source;
}

// Raised to MIN_ZOOM, then lowered to MAX_ZOOM. A NaN (only from a non-finite input) falls back
// to the zoom in force, so a stored zoom never leaves the range.
float clamp_zoom(float zoom, float fallback) {
  if (std::isnan(zoom)) return fallback;
  return std::min(std::max(zoom, MIN_ZOOM), MAX_ZOOM);
}

}  // namespace

void ViewerApp::apply_fit(float area_width, float area_height, Clock::time_point now) {
  if (!view.fit) return;
  // The area in device pixels: the fitted picture fills the same points at any display scale,
  // and the cap keeps it at no more than one device pixel per picture pixel.
  const float rx = side_ratio(area_width * pixels_per_point, static_cast<float>(source_size.width));
  const float ry =
      side_ratio(area_height * pixels_per_point, static_cast<float>(source_size.height));
  float m;
  if (std::isnan(rx)) {
    m = ry;
  } else if (std::isnan(ry)) {
    m = rx;
  } else {
    m = std::min(rx, ry);
  }
  m = std::isnan(m) ? FIT_ZOOM_CAP : std::min(m, FIT_ZOOM_CAP);
  const float fitted = std::max(m, MIN_ZOOM);
  const float previous = view.zoom;
  view.zoom = fitted;
  if (std::fabs(previous - fitted) > FIT_CHANGE_EPSILON) schedule_svg_rerender(now);
}

void ViewerApp::pan_by(Vec2 delta) {
  view.pan.x += delta.x;
  view.pan.y += delta.y;
}

void ViewerApp::zoom_at(float wheel, std::optional<Vec2> anchor, Vec2 area_centre,
                        Clock::time_point now) {
  if (wheel == 0.0f || !std::isfinite(wheel)) return;
  const float z = view.zoom;
  const float zoomed = clamp_zoom(z * std::exp(WHEEL_ZOOM_RATE * wheel), z);
  const Vec2 a = anchor.value_or(area_centre);
  // Keeps the picture point under the anchor in place: the offset from the picture's centre to
  // the anchor scales with the zoom.
  const float keep = 1.0f - zoomed / z;
  view.pan.x += keep * (a.x - area_centre.x - view.pan.x);
  view.pan.y += keep * (a.y - area_centre.y - view.pan.y);
  view.zoom = zoomed;
  view.fit = false;
  schedule_svg_rerender(now);
}

void ViewerApp::zoom_step(float factor, Clock::time_point now) {
  const float z = view.zoom;
  const float zoomed = clamp_zoom(z * factor, z);
  const float scale = zoomed / z;
  view.pan.x *= scale;
  view.pan.y *= scale;
  view.zoom = zoomed;
  view.fit = false;
  schedule_svg_rerender(now);
}

void ViewerApp::fit_to_window() {
  view.fit = true;
  view.pan = Vec2{0, 0};
}

void ViewerApp::show_actual_size() {
  // Deliberately no re-render: an SVG keeps its raster, stretched, until the next zoom change.
  view.fit = false;
  view.zoom = 1.0f;
  view.pan = Vec2{0, 0};
}

void ViewerApp::reset_view_for_new_picture() {
  view.fit = true;
  view.pan = Vec2{0, 0};
}

ViewRect ViewerApp::picture_rect(const ViewRect& area) const {
  const Vec2 centre{(area.min.x + area.max.x) * 0.5f + view.pan.x,
                    (area.min.y + area.max.y) * 0.5f + view.pan.y};
  const float points_per_source = view.zoom / pixels_per_point;
  const float half_w = static_cast<float>(source_size.width) * points_per_source / 2.0f;
  const float half_h = static_cast<float>(source_size.height) * points_per_source / 2.0f;
  return ViewRect{Vec2{centre.x - half_w, centre.y - half_h},
                  Vec2{centre.x + half_w, centre.y + half_h}};
}

void ViewerApp::schedule_svg_rerender(Clock::time_point now) {
  if (current_index >= files.size()) return;
  if (!browser::has_svg_extension(files[current_index])) return;
  svg_rerender_due = now + SVG_RERENDER_DELAY;
}

}  // namespace orvane::app
