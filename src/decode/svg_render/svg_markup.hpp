// The XML pass in front of the nanosvg renderer. nanosvg's own tokenizer splits tags at every '>'
// (also inside comments, CDATA and attribute values), ignores namespaces, treats every <svg> as
// the root, draws the children of <clipPath>, <mask>, <pattern> and the like as ordinary shapes,
// and never reports malformed XML. This pass reads the document as XML 1.0, refuses what is not
// well formed, counts the elements, takes the intrinsic size by the same rule as the librsvg
// renderer and writes a plain copy that nanosvg reads safely: SVG elements only, comments,
// processing instructions and the DOCTYPE dropped, entity references resolved, the root's size
// stated in pixels. Documents that use an element nanosvg cannot draw are refused by name rather
// than shown wrong.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvane::svg_render {

// librsvg's limit, kept so the two renderers refuse the same documents.
inline constexpr size_t MAX_SVG_ELEMENTS = 1'000'000;

struct SvgMarkup {
  std::string document;  // the copy for nanosvg; c_str() is the NUL-terminated input it wants
  float width = 0.0f;    // intrinsic size in CSS pixels: absolute width and height, else viewBox
  float height = 0.0f;
};

// The copy and the intrinsic size, or the error text: "SVG data parsing failed cause ..." for
// markup that is not well-formed XML, the element-limit text, "SVG has an invalid size", or
// "SVG 含有不支持的元素 <name>" for a document that needs what nanosvg lacks (text, images,
// references, clipping, masking, patterns, markers, nested viewports).
Result<SvgMarkup> prepare_svg_markup(std::string_view utf8);

}  // namespace orvane::svg_render
