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

#include "decode/svg_render/document_steps.hpp"
#include "decode/svg_render/nanosvg_heap.hpp"
#include "decode/svg_render/render_document.hpp"
#include "decode/svg_render/svg_markup.hpp"
#include "decode/svg_texts.hpp"

namespace orvane::svg_render {
namespace {

namespace text = decode::svg_text;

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
  ORVANE_TRY(data, document_text(data, inflated));
  ORVANE_TRY(SvgMarkup markup,
             prepare_svg_markup({reinterpret_cast<const char*>(data.data()), data.size()}));
  inflated = {};

  RenderedSvg result;
  ORVANE_TRY(const float scale,
             size_raster(markup.width, markup.height, svg_scale, max_texture_side, result));
  const size_t bytes = size_t{result.width} * result.height * 4;

  try {
    result.rgba.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return make_error(text::CANNOT_ALLOCATE);
  }
  // A scale of 0 (a reported texture side of 0) draws nothing: the raster stays transparent.
  if (!(scale > 0.0f) || !std::isfinite(scale)) return result;

  try {
    // nsvgParse writes into its input while it reads it.
    std::unique_ptr<NSVGimage, ImageDelete> image(nsvgParse(markup.document.data(), "px", 96.0f));
    markup.document = {};
    if (!image) return make_error(text::RENDER_FAILED);
    std::unique_ptr<NSVGrasterizer, RasterizerDelete> rasterizer(nsvgCreateRasterizer());
    if (!rasterizer) return make_error(text::CANNOT_ALLOCATE);
    nsvgRasterize(rasterizer.get(), image.get(), 0.0f, 0.0f, scale, result.rgba.data(),
                  static_cast<int>(result.width), static_cast<int>(result.height),
                  static_cast<int>(result.width * 4));
  } catch (const NanosvgOutOfMemory&) {
    return make_error(text::OVER_MEMORY_LIMIT);
  }
  premultiply(result.rgba);
  return result;
}

void silence_library_logging() {}  // nanosvg prints nothing

}  // namespace orvane::svg_render
