#include "decode/formats/svg/svg_protocol.hpp"

#include "decode/decoded_image.hpp"

namespace orvane::decode::svg_wire {

std::optional<std::string> check_request(const RequestHeader& header) {
  if (header.magic != REQUEST_MAGIC) return "bad request magic";
  if (header.data_size > MAX_WHOLE_FILE_SIZE) return "request data too large";
  if (header.cpu_seconds == 0 || header.cpu_seconds > MAX_DOCUMENT_CPU_SECONDS) {
    return "bad CPU budget";
  }
  return std::nullopt;
}

std::optional<std::string> check_response(const ResponseHeader& header) {
  if (header.magic != RESPONSE_MAGIC) return "bad response magic";
  if ((header.flags & ~RESPONSE_RETIRING) != 0 || header.reserved != 0) return "bad flags";
  if (header.status == static_cast<uint32_t>(Status::FAILED)) {
    if (header.payload_size > MAX_ERROR_TEXT) return "error text too long";
    return std::nullopt;
  }
  if (header.status != static_cast<uint32_t>(Status::RENDERED)) return "bad status";
  if (header.intrinsic_width == 0 || header.intrinsic_height == 0) return "zero intrinsic size";
  if (header.width == 0 || header.height == 0) return "zero pixel size";
  // A raster never exceeds the memory limit; the payload is at most the raster's size. A shorter
  // payload is reported by the caller as a render failure.
  const uint64_t expected = uint64_t{header.width} * header.height * 4;
  if (expected > DECODE_MEMORY_LIMIT) return "raster above the memory limit";
  if (header.payload_size > expected) return "payload larger than the raster";
  return std::nullopt;
}

}  // namespace orvane::decode::svg_wire
