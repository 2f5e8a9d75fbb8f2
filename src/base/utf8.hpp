// Bytes to UTF-8 text with every ill-formed sequence replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Each maximal ill-formed subpart (Unicode 15, section 3.9, "U+FFFD Substitution of Maximal
// Subparts") becomes one U+FFFD; well-formed text passes unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orvane
