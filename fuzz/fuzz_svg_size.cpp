// Fuzzes the SVG size rule: the intrinsic size rounding, the choice of scale and pixel size, and
// the raster sizing step both renderers share. The input is read as width, height and scale
// (three IEEE 754 singles, any bit pattern: NaN, infinities and subnormals included) and the
// reported texture side (a 64-bit integer). The raster must be at least 1 x 1, exceed the
// effective texture side by at most the one pixel that rounding each side up can add, stay within
// the decode memory limit and never be drawn at a larger scale than asked for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "decode/decoded_image.hpp"
#include "decode/formats/svg/svg_size.hpp"
#include "svg_render/document_steps.hpp"

namespace {

template <typename T>
T take(const uint8_t*& data, size_t& size) {
  T value{};
  const size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

void check_size(uint32_t iw, uint32_t ih, float svg_scale, uint64_t max_texture_side) {
  using orvane::decode::MAX_SENT_SIDE;
  const orvane::decode::SvgRenderSize pixels =
      orvane::decode::svg_render_size(iw, ih, svg_scale, max_texture_side);
  if (pixels.width < 1 || pixels.height < 1) std::abort();
  const uint64_t side = std::max<uint64_t>(std::min(max_texture_side, MAX_SENT_SIDE), 1);
  if (pixels.width > side + 1 || pixels.height > side + 1) std::abort();
  if (!std::isnan(svg_scale) && pixels.scale > svg_scale) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const float width = take<float>(data, size);
  const float height = take<float>(data, size);
  const float svg_scale = take<float>(data, size);
  const uint64_t max_texture_side = take<uint64_t>(data, size);

  const uint32_t iw = orvane::decode::svg_intrinsic_side(width);
  const uint32_t ih = orvane::decode::svg_intrinsic_side(height);
  if (iw < 1 || ih < 1) std::abort();
  if (width >= 1.0f && width < 4.0e9f && std::fabs(static_cast<float>(iw) - width) > 0.5f) {
    std::abort();
  }
  check_size(iw, ih, svg_scale, max_texture_side);
  // The same rule on raw sides, as a renderer may hand it any intrinsic size.
  check_size(static_cast<uint32_t>(take<uint32_t>(data, size) | 1u),
             static_cast<uint32_t>(take<uint32_t>(data, size) | 1u), svg_scale, max_texture_side);

  orvane::svg_render::RenderedSvg raster;
  const auto scale =
      orvane::svg_render::size_raster(width, height, svg_scale, max_texture_side, raster);
  if (scale.ok()) {
    if (raster.width < 1 || raster.height < 1) std::abort();
    if (uint64_t{raster.width} * raster.height * 4 > orvane::decode::DECODE_MEMORY_LIMIT) {
      std::abort();
    }
    if (raster.intrinsic_width != iw || raster.intrinsic_height != ih) std::abort();
  }

  // Unpremultiplying keeps alpha and leaves opaque and transparent pixels as they were.
  std::vector<uint8_t> rgba(data, data + size);
  orvane::decode::unpremultiply(rgba);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint8_t alpha = data[i + 3];
    if (rgba[i + 3] != alpha) std::abort();
    if ((alpha == 0 || alpha == 255) && std::memcmp(&rgba[i], data + i, 4) != 0) std::abort();
  }
  return 0;
}
