/*
 * Detects gzip data from its leading bytes.
 */
#include "decode/formats/svg/svg_data.hpp"

namespace orvane::decode {

bool starts_with_gzip_signature(std::span<const uint8_t> data) {
  // Size is tested first: shorter data has no data[1].
  return data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

}  // namespace orvane::decode
