// The SVG work itself: parse with librsvg from memory (no base URL, so nothing outside the data is
// ever loaded), size the raster and render it with cairo. Runs inside orvane-svg-render; the
// benchmark links it to compare against the guarded path.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace orvane::svg_render {

struct RenderedSvg {
  uint32_t intrinsic_width = 0;
  uint32_t intrinsic_height = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // premultiplied RGBA8, width * height * 4 bytes
};

// Plain or gzip-compressed UTF-8 SVG data to a premultiplied RGBA raster at the scale that
// svg_render_size chooses; or the error text.
Result<RenderedSvg> render_svg_document(std::span<const uint8_t> data, float svg_scale,
                                        uint64_t max_texture_side);

// Routes GLib's, Pango's and librsvg's log output nowhere, so nothing reaches stdout or stderr.
void silence_library_logging();

}  // namespace orvane::svg_render
