/*
 * Two separate checks on raw bytes that neither change nor copy them: one looks for the two-byte
 * gzip signature, the other walks the data once and accepts only well-formed UTF-8.
 */
#include "decode/svg_data.hpp"

#include <cstddef>

namespace orvane::decode {

bool starts_with_gzip_signature(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

bool is_valid_utf8(std::span<const uint8_t> data) {
  const size_t size = data.size();
  size_t i = 0;
  while (i < size) {
    const uint8_t lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint8_t low = 0x80;  // allowed range of the first continuation byte
    uint8_t high = 0xbf;
    // Leads 0xc0 and 0xc1 fall through to the refusal below, since they could only encode values
    // that fit in one byte.
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;   // overlong
      if (lead == 0xed) high = 0x9f;  // UTF-16 surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;   // overlong
      if (lead == 0xf4) high = 0x8f;  // above U+10FFFF
    } else {
      return false;
    }
    // Comes before the first read past the lead, so a sequence cut off by the end of the data is
    // refused.
    if (size - i < length) return false;
    if (data[i + 1] < low || data[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((data[i + k] & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace orvane::decode
