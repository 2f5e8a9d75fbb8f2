/*
 * Prepares a document for drawing: its bytes become checked UTF-8 text, and its CSS size becomes a
 * pixel size and a scale. Either step hands back an error text on failure.
 */
#include "svg_render/document_steps.hpp"

#include "decode/decoded_image.hpp"
#include "decode/formats/svg/svg_data.hpp"
#include "decode/formats/svg/svg_size.hpp"
#include "decode/texts.hpp"
#include "svg_render/inflate_gzip.hpp"

namespace orvane::svg_render {

namespace text = decode::svg_text;

Result<std::span<const uint8_t>> document_text(std::span<const uint8_t> data,
                                               std::vector<uint8_t>& inflated) {
  if (decode::starts_with_gzip_signature(data)) {
    ORVANE_TRY(inflated, inflate_gzip(data, decode::DECODE_MEMORY_LIMIT));
    // From here the result points into inflated, so the caller must keep that vector alive and
    // unchanged while it uses the text.
    data = inflated;
  }
  if (!decode::is_valid_utf8(data)) return make_error(text::NOT_UTF8);
  return data;
}

Result<float> size_raster(float width, float height, float svg_scale, uint64_t max_texture_side,
                          RenderedSvg& raster) {
  raster.intrinsic_width = decode::svg_intrinsic_side(width);
  raster.intrinsic_height = decode::svg_intrinsic_side(height);
  const decode::SvgRenderSize pixels = decode::svg_render_size(
      raster.intrinsic_width, raster.intrinsic_height, svg_scale, max_texture_side);
  if (pixels.width == 0 || pixels.height == 0) return make_error(text::INVALID_PIXEL_SIZE);
  // The product is taken in 64 bits: in 32 bits, 65536 x 65536 would wrap to 0 and pass the limit.
  if (uint64_t{pixels.width} * pixels.height * 4 > decode::DECODE_MEMORY_LIMIT) {
    return make_error(text::OVER_MEMORY_LIMIT);
  }
  raster.width = pixels.width;
  raster.height = pixels.height;
  return pixels.scale;
}

}  // namespace orvane::svg_render
