// The helper's answer to one document, framed as decode/formats/svg/svg_protocol.hpp lays it out.
// Each platform's main hands over how bytes reach its response channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/result.hpp"
#include "svg_render/render_document.hpp"

namespace orvane::svg_render {

// Writes the response header and its payload: the raster, or the error text cut to
// svg_wire::MAX_ERROR_TEXT bytes without splitting a UTF-8 sequence. `flags` go into the header.
// False as soon as `write` fails.
bool write_answer(const Result<RenderedSvg>& rendered, uint32_t flags,
                  const std::function<bool(const void*, size_t)>& write);

}  // namespace orvane::svg_render
