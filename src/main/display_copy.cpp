// Display copies: the picture area-averaged to exactly the size it is drawn at, made on a decode
// thread once the zoom has stayed put for DISPLAY_COPY_DELAY, so a reduced picture shows neither
// moire nor blur. Enlarged pictures and those drawn at their own size use the full texture.
#include <cmath>

#include "decode/format_table.hpp"
#include "decode/sizing.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

constexpr std::chrono::milliseconds DISPLAY_COPY_DELAY{180};

// The raster path honours display targets; animations, icons and SVG renderings do not.
bool has_display_copies(const std::filesystem::path& path) {
  return decode::decode_path_for(path) == decode::DecodePath::Raster;
}

bool within_a_pixel(uint32_t side, float drawn) {
  return std::fabs(static_cast<float>(side) - drawn) <= 1.0f;
}

}  // namespace

void ViewerApp::schedule_display_copy(float drawn_width, float drawn_height,
                                      Clock::time_point now) {
  const bool reduced = drawn_width >= 1.0f && drawn_height >= 1.0f &&
                       drawn_width < static_cast<float>(source_size.width) &&
                       drawn_height < static_cast<float>(source_size.height);
  if (!reduced || current_index >= files.size() || !has_display_copies(files[current_index]) ||
      (!texture && !display_texture && !texture_upload)) {
    display_copy_due.reset();
    return;
  }
  if (display_texture && within_a_pixel(display_texture->width(), drawn_width) &&
      within_a_pixel(display_texture->height(), drawn_height)) {
    display_copy_due.reset();
    display_copy_wanted.reset();
    return;
  }
  const decode::PixelSize wanted{static_cast<uint32_t>(std::lround(drawn_width)),
                                 static_cast<uint32_t>(std::lround(drawn_height))};
  if (display_copy_wanted == wanted) return;
  // Every change of the drawn size moves the deadline: a run of zoom steps makes one copy.
  display_copy_wanted = wanted;
  display_copy_due = now + DISPLAY_COPY_DELAY;
  context->request_repaint_after(DISPLAY_COPY_DELAY);
}

void ViewerApp::request_display_copy(Clock::time_point now) {
  if (!display_copy_due || !display_copy_wanted) return;
  if (now < *display_copy_due) {
    context->request_repaint_after(
        std::chrono::duration_cast<std::chrono::nanoseconds>(*display_copy_due - now));
    return;
  }
  display_copy_due.reset();
  if (current_index >= files.size()) return;
  browser::DisplayRequest request;
  request.target = decode::DisplayTarget{decode::DisplayTarget::Rule::Exact,
                                         display_copy_wanted->width, display_copy_wanted->height};
  request.only = true;
  request.profile = context->display_profile();
  // A newer copy replaces a request still waiting; the one on screen stays until it arrives.
  pending_display_copy.reset();
  pending_display_copy.emplace(browser::spawn_decode(files[current_index], repaint_handle(), 1.0f,
                                                     max_texture_side(), request));
}

const shell::TextureHandle* ViewerApp::texture_to_paint(float drawn_width,
                                                        float drawn_height) const {
  if (display_texture) {
    const bool fits = within_a_pixel(display_texture->width(), drawn_width) &&
                      within_a_pixel(display_texture->height(), drawn_height);
    // A copy at least as large as the drawn picture is the better stand-in while the zoom moves;
    // a smaller one only until the full picture is there.
    const bool larger = static_cast<float>(display_texture->width()) + 1.0f >= drawn_width;
    if (fits || larger || !texture) return &*display_texture;
  }
  return texture ? &*texture : nullptr;
}

}  // namespace orvane::app
