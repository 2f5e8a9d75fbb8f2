// Fuzzes the gzip inflate of SVGZ data and the document-text step in front of both renderers.
// The inflate is checked against its own cap: a member that inflates within the cap gives the
// same bytes under a cap of exactly its size and under a larger one, and never more than the cap.
// The text step gives either an error or valid UTF-8, the input itself when it is not gzip data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/utf8.hpp"
#include "decode/formats/svg/svg_data.hpp"
#include "decode/texts.hpp"
#include "svg_render/document_steps.hpp"
#include "svg_render/inflate_gzip.hpp"

namespace {
// Small enough that the fuzzer reaches the cap often; the viewer's own cap is the decode limit.
constexpr size_t CAP = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvane::svg_render::inflate_gzip;
  const std::span<const uint8_t> bytes(data, size);

  const auto capped = inflate_gzip(bytes, CAP);
  if (capped.ok()) {
    const std::vector<uint8_t>& out = capped.value();
    if (out.size() > CAP) std::abort();
    if (!out.empty()) {
      const auto exact = inflate_gzip(bytes, out.size());
      if (!exact.ok() || exact.value() != out) std::abort();
    }
    const auto wider = inflate_gzip(bytes, CAP * 2);
    if (!wider.ok() || wider.value() != out) std::abort();
  } else if (capped.error() != orvane::decode::svg_text::BAD_GZIP &&
             capped.error() != orvane::decode::svg_text::OVER_MEMORY_LIMIT) {
    std::abort();
  }

  // The document step inflates up to the decode memory limit; keep its inputs to the small
  // members the cap above accepted, or to plain data, so one run stays within the fuzzer's memory.
  if (!orvane::decode::starts_with_gzip_signature(bytes) || capped.ok()) {
    std::vector<uint8_t> inflated;
    const auto text = orvane::svg_render::document_text(bytes, inflated);
    if (text.ok()) {
      const std::span<const uint8_t> utf8 = text.value();
      if (!orvane::is_valid_utf8(utf8)) std::abort();
      if (!orvane::decode::starts_with_gzip_signature(bytes) &&
          (utf8.data() != data || utf8.size() != size)) {
        std::abort();
      }
      if (capped.ok() &&
          !std::equal(utf8.begin(), utf8.end(), capped.value().begin(), capped.value().end())) {
        std::abort();
      }
    }
  }
  return 0;
}
