/*
 * Sends one render outcome as a header followed by its payload through the caller's write
 * callback. An error text is clipped first, because the header that announces its size goes out
 * before it.
 */
#include "svg_render/answer.hpp"

#include <string>

#include "decode/formats/svg/svg_protocol.hpp"

namespace orvane::svg_render {
namespace {

using namespace orvane::decode::svg_wire;

// Cuts a text to at most max bytes without splitting a UTF-8 sequence.
std::string clipped(std::string text, size_t max) {
  if (text.size() <= max) return text;
  // text[end] is the first byte dropped. While it is a continuation byte, end steps back to the
  // lead byte: with max 4 and two three-byte characters, end goes 4, 3, leaving the first whole.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

bool write_answer(const Result<RenderedSvg>& rendered, uint32_t flags,
                  const std::function<bool(const void*, size_t)>& write) {
  ResponseHeader header;
  header.flags = flags;
  if (!rendered) {
    const std::string body = clipped(rendered.error(), MAX_ERROR_TEXT);
    header.status = static_cast<uint32_t>(Status::FAILED);
    header.payload_size = body.size();
    return write(&header, sizeof header) && write(body.data(), body.size());
  }
  header.status = static_cast<uint32_t>(Status::RENDERED);
  header.intrinsic_width = rendered->intrinsic_width;
  header.intrinsic_height = rendered->intrinsic_height;
  header.width = rendered->width;
  header.height = rendered->height;
  header.payload_size = rendered->rgba.size();
  return write(&header, sizeof header) && write(rendered->rgba.data(), rendered->rgba.size());
}

}  // namespace orvane::svg_render
