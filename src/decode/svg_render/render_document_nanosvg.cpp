// The SVG work with nanosvg (the renderer of the Windows build, where librsvg cannot be built):
// the markup is read and checked by prepare_svg_markup, parsed by nanosvg in CSS pixels at 96 per
// inch, and rasterised under the chosen scale. nanosvg has no text, filters, clipping or masking,
// and never loads anything outside the data.
#include <nanosvg.h>
#include <nanosvgrast.h>

#include <cmath>
#include <memory>
#include <new>
#include <string_view>

#include "decode/decoded_image.hpp"
#include "decode/svg_data.hpp"
#include "decode/svg_render/inflate_gzip.hpp"
#include "decode/svg_render/nanosvg_heap.hpp"
#include "decode/svg_render/render_document.hpp"
#include "decode/svg_render/svg_markup.hpp"
#include "decode/svg_size.hpp"
#include "decode/svg_texts.hpp"

namespace orvane::svg_render {
namespace {

namespace text = decode::svg_text;

constexpr size_t MAX_INFLATED_SIZE = decode::DECODE_MEMORY_LIMIT;

struct ImageDelete {
  void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct RasterizerDelete {
  void operator()(NSVGrasterizer* rasterizer) const { nsvgDeleteRasterizer(rasterizer); }
};

// nanosvg hands back straight alpha (and bleeds neighbouring colours into fully transparent
// pixels); the helper's answer is premultiplied, so alpha 0 also clears the colour.
void premultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * alpha + 127) / 255);
    }
  }
}

}  // namespace

Result<RenderedSvg> render_svg_document(std::span<const uint8_t> data, float svg_scale,
                                        uint64_t max_texture_side) {
  std::vector<uint8_t> inflated;
  if (decode::starts_with_gzip_signature(data)) {
    ORVANE_TRY(inflated, inflate_gzip(data, MAX_INFLATED_SIZE));
    data = inflated;
  }
  if (!decode::is_valid_utf8(data)) return make_error(text::NOT_UTF8);

  ORVANE_TRY(SvgMarkup markup,
             prepare_svg_markup({reinterpret_cast<const char*>(data.data()), data.size()}));
  inflated = {};

  RenderedSvg result;
  result.intrinsic_width = decode::svg_intrinsic_side(markup.width);
  result.intrinsic_height = decode::svg_intrinsic_side(markup.height);
  const decode::SvgRenderSize pixels = decode::svg_render_size(
      result.intrinsic_width, result.intrinsic_height, svg_scale, max_texture_side);
  if (pixels.width == 0 || pixels.height == 0) return make_error(text::INVALID_PIXEL_SIZE);
  const uint64_t bytes = uint64_t{pixels.width} * pixels.height * 4;
  if (bytes > decode::DECODE_MEMORY_LIMIT) return make_error(text::OVER_MEMORY_LIMIT);
  result.width = pixels.width;
  result.height = pixels.height;

  try {
    result.rgba.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return make_error(text::CANNOT_ALLOCATE);
  }
  // A scale of 0 (a reported texture side of 0) draws nothing: the raster stays transparent.
  if (!(pixels.scale > 0.0f) || !std::isfinite(pixels.scale)) return result;

  try {
    // nsvgParse writes into its input while it reads it.
    std::unique_ptr<NSVGimage, ImageDelete> image(nsvgParse(markup.document.data(), "px", 96.0f));
    markup.document = {};
    if (!image) return make_error(text::RENDER_FAILED);
    std::unique_ptr<NSVGrasterizer, RasterizerDelete> rasterizer(nsvgCreateRasterizer());
    if (!rasterizer) return make_error(text::CANNOT_ALLOCATE);
    nsvgRasterize(rasterizer.get(), image.get(), 0.0f, 0.0f, pixels.scale, result.rgba.data(),
                  static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                  static_cast<int>(pixels.width * 4));
  } catch (const NanosvgOutOfMemory&) {
    return make_error(text::OVER_MEMORY_LIMIT);
  }
  premultiply(result.rgba);
  return result;
}

void silence_library_logging() {}  // nanosvg prints nothing

}  // namespace orvane::svg_render
