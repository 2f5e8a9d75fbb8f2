// The steps render_document.cpp takes around librsvg's drawing: the document's bytes as UTF-8 text,
// and the raster's size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "svg_render/render_document.hpp"

namespace orvane::svg_render {

// The document's text: gzip-compressed data is inflated into `inflated` (whole, as it is parsed,
// and at most the decode memory limit). The error text when it does not inflate or is not UTF-8.
Result<std::span<const uint8_t>> document_text(std::span<const uint8_t> data,
                                               std::vector<uint8_t>& inflated);

// Sets the intrinsic size and the pixel size of `raster` for a document of width x height CSS
// pixels, as svg_render_size chooses, and gives the scale to draw at. The error text when the
// raster would be empty or larger than the decode memory limit.
Result<float> size_raster(float width, float height, float svg_scale, uint64_t max_texture_side,
                          RenderedSvg& raster);

}  // namespace orvane::svg_render
