#include "decode/formats/svg/svg_size.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "decode/decoded_image.hpp"

namespace orvane::decode {
namespace {

// Minimum and maximum where a NaN operand yields the other operand (IEEE 754 minNum/maxNum).
float min_number(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

float max_number(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

// Float to unsigned 32-bit with saturation: NaN and negatives to 0, anything at or above 2^32 to
// the maximum (the largest float below 2^32 is 4,294,967,040).
uint32_t saturate_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

uint32_t rounded_up_side(uint32_t intrinsic, float scale) {
  const float side = max_number(std::ceil(static_cast<float>(intrinsic) * scale), 1.0f);
  return saturate_u32(side);
}

}  // namespace

uint32_t svg_intrinsic_side(float side) {
  return std::max<uint32_t>(saturate_u32(std::round(side)), 1);
}

SvgRenderSize svg_render_size(uint32_t iw, uint32_t ih, float svg_scale,
                              uint64_t max_texture_side) {
  const float side = static_cast<float>(std::min(max_texture_side, MAX_SENT_SIDE));
  const float width = static_cast<float>(iw);
  const float height = static_cast<float>(ih);
  const float fit = side / std::max(width, height);
  const float budget = std::sqrt(static_cast<float>(SVG_PIXEL_BUDGET) / ((width * height) * 4.0f));
  const float scale = min_number(min_number(svg_scale, fit), budget);
  return SvgRenderSize{scale, rounded_up_side(iw, scale), rounded_up_side(ih, scale)};
}

void unpremultiply(std::span<uint8_t> rgba) {
  const size_t whole = rgba.size() - rgba.size() % 4;
  for (size_t i = 0; i < whole; i += 4) {
    const unsigned alpha = rgba[i + 3];
    // Opaque pixels come out unchanged ((c * 255 + 127) / 255 = c), so only the edges pay for the
    // divisions.
    if (alpha == 0 || alpha == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      const unsigned value = (rgba[i + c] * 255u + alpha / 2) / alpha;
      rgba[i + c] = static_cast<uint8_t>(std::min(value, 255u));
    }
  }
}

}  // namespace orvane::decode
