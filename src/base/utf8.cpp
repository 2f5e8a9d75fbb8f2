#include "base/utf8.hpp"

#include <cstdint>

namespace orvane {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto byte_at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  while (i < n) {
    const uint8_t lead = byte_at(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (Unicode table 3-7, well-formed UTF-8).
    size_t length = 0;
    uint8_t second_min = 0x80;
    uint8_t second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    }
    if (length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken < length && i + taken < n) {
      const uint8_t b = byte_at(i + taken);
      const uint8_t lo = taken == 1 ? second_min : static_cast<uint8_t>(0x80);
      const uint8_t hi = taken == 1 ? second_max : static_cast<uint8_t>(0xBF);
      if (b < lo || b > hi) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += REPLACEMENT;  // the maximal subpart: lead plus the continuation bytes that fitted
    }
    i += taken;
  }
  return out;
}

}  // namespace orvane
