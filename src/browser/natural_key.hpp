// Sort keys for natural order: a text becomes a sequence of numbers whose plain lexicographic
// order equals compare_natural, so a large folder is sorted without re-reading UTF-8, case
// mappings and digit runs in every comparison.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::browser {

// Appends the key of a text to out.
void append_natural_key(std::string_view text, std::vector<uint32_t>& out);

}  // namespace orvane::browser
