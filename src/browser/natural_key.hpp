// Sort keys for natural order: a text becomes a sequence of numbers whose plain lexicographic
// order equals compare_natural, so a large folder is sorted without re-reading UTF-8, case
// mappings and digit runs in every comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::browser {

// Appends the key of a text to out.
void append_natural_key(std::string_view text, std::vector<uint32_t>& out);

// Appends the key as bytes whose unsigned byte order (memcmp, a proper prefix first) equals the
// elements' order: every element in an order-preserving, prefix-free variable-length form, one
// to five bytes, two for most characters. scratch is working space, reused between calls.
void append_natural_key_bytes(std::string_view text, std::string& out,
                              std::vector<uint32_t>& scratch);

}  // namespace orvane::browser
