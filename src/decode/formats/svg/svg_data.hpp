// Tests on raw SVG file data made before it reaches the parser.
#pragma once

#include <cstdint>
#include <span>

#include "base/utf8.hpp"

namespace orvane::decode {

// True when the data starts with the gzip member signature 1F 8B (RFC 1952), the mark of SVGZ.
bool starts_with_gzip_signature(std::span<const uint8_t> data);

// True when the data is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF).
using orvane::is_valid_utf8;

}  // namespace orvane::decode
