// Fuzzes the XML pass in front of the nanosvg renderer. A document it accepts has a usable
// intrinsic size, and the plain copy it writes is one nanosvg's tokenizer reads as intended: it
// starts with the <svg> root, every tag runs from '<' to the first '>' with its attribute values
// in balanced double quotes, and no '<' or '>' appears anywhere else (comments, processing
// instructions, CDATA and the DOCTYPE are gone).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "decode/svg_render/svg_markup.hpp"

namespace {

bool tokenizes_safely(std::string_view copy) {
  if (!copy.starts_with("<svg")) return false;
  bool in_tag = false;
  bool in_quote = false;
  for (const char c : copy) {
    if (in_quote) {
      if (c == '"') in_quote = false;
      if (c == '<' || c == '>') return false;
    } else if (in_tag) {
      if (c == '"') in_quote = true;
      if (c == '<') return false;
      if (c == '>') in_tag = false;
    } else {
      if (c == '>') return false;
      if (c == '<') in_tag = true;
    }
    if (c == '\0') return false;
  }
  return !in_tag && !in_quote;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto markup =
      orvane::svg_render::prepare_svg_markup({reinterpret_cast<const char*>(data), size});
  if (!markup.ok()) return 0;
  const float width = markup->width;
  const float height = markup->height;
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0.0f || height <= 0.0f) {
    std::abort();
  }
  if (!tokenizes_safely(markup->document)) std::abort();
  return 0;
}
