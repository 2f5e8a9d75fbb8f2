// Extension tests on a bare file name (the last path component as bytes), shared by the path-based
// functions of formats.hpp and the folder scan, which sees names without building paths.
#pragma once

#include <optional>
#include <string_view>

namespace orvane::browser {

// The bytes after the last dot of a file name; absent for an empty name, "..", a name without a
// dot, or one whose only dot is its first character.
std::optional<std::string_view> extension_of_name(std::string_view file_name);

// True when the extension, ASCII letters folded, is one of SUPPORTED_EXTENSIONS.
bool is_supported_extension(std::string_view extension);

// The last component of a path string: the bytes after its last '/', empty for a path ending in
// '/', for a root and for the empty path.
std::string_view file_name_of(std::string_view path);

}  // namespace orvane::browser
