// Pure helpers of the SVG path: the rounding of the document's intrinsic size, the choice of the
// render scale and pixel size, and the conversion from premultiplied to straight alpha.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::decode {

struct SvgRenderSize {
  float scale = 0.0f;  // uniform scale applied to the document's user space
  uint32_t width = 0;  // pixel size of the raster
  uint32_t height = 0;
};

// One side of the intrinsic size: rounded half away from zero, saturated into 32 bits (NaN and
// negatives give 0), then raised to at least 1.
uint32_t svg_intrinsic_side(float side);

// Scale and pixel size for a document of iw x ih: the smallest of the requested scale, the scale
// that fits the longer side into min(max_texture_side, MAX_SENT_SIDE) and the scale that keeps the
// buffer near SVG_PIXEL_BUDGET bytes. Single precision throughout; NaN operands are ignored in
// the minimum, each side is rounded up and is at least 1.
SvgRenderSize svg_render_size(uint32_t iw, uint32_t ih, float svg_scale, uint64_t max_texture_side);

// Premultiplied RGBA8 to straight alpha, in place: c = min(255, (c * 255 + A / 2) / A) for each
// colour channel of a pixel whose alpha A is not 0. A trailing partial pixel is left alone.
void unpremultiply(std::span<uint8_t> rgba);

}  // namespace orvane::decode
