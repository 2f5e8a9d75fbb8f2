// File names as text: the last component of a path and its extension, the one parser the folder
// scan, the picture test and the decoder dispatch share. Texts are UTF-8 on Windows and the
// name's bytes on Linux (which need not be UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The last component of a path text: the bytes after its last separator ('/', and '\' on
// Windows), empty for a text ending in a separator, for a root and for the empty text.
std::string_view file_name_of(std::string_view path_text);

// The bytes after the last dot of a file name; absent for an empty name, "..", a name without a
// dot, or one whose only dot is its first character.
std::optional<std::string_view> extension_of_name(std::string_view file_name);

// True when text equals lower with ASCII letters folded; no other character is folded, so a
// byte outside ASCII (and any part of an ill-formed UTF-8 sequence) never matches a letter.
bool equals_ascii_folded(std::string_view text, std::string_view lower);

// ASCII letters lowered, everything else unchanged.
std::string ascii_lowercase(std::string_view text);

}  // namespace orvane
