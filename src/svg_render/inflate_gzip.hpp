// Inflating a gzip member (RFC 1952) held in memory, with a cap on the inflated size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace orvane::svg_render {

// The inflated data, or "provided data has a malformed GZip content" when the member does not
// inflate to its end, or "SVG 超出内存限制" when it would inflate past max_size bytes.
Result<std::vector<uint8_t>> inflate_gzip(std::span<const uint8_t> data, size_t max_size);

}  // namespace orvane::svg_render
