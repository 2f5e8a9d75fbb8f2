// Texts of operating-system errors: strerror(code) without trailing white space, then
// " (os error N)". Shared by the decoders and the folder scan.
#pragma once

#include <string>

namespace orvane {

std::string os_error_text(int code);

}  // namespace orvane
