// Which file names count as pictures: by their last extension alone, never by content. The
// extensions are the format table's (decode/format_table.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode/format_table.hpp"

namespace orvane::browser {

// Every row's extensions, in the order of the open dialog's filter.
inline const std::span<const std::string_view> SUPPORTED_EXTENSIONS = decode::format_extensions();

// True when the extension, ASCII letters folded, is one of SUPPORTED_EXTENSIONS.
bool is_supported_extension(std::string_view extension);

// The text after the last dot of the file name (bytes on Linux, UTF-8 on Windows); absent when
// the name has no dot, its only dot is its first character, or the path has no file name (empty,
// a root, "..").
std::optional<std::string> raw_extension(const std::filesystem::path& path);

bool is_supported_image(const std::filesystem::path& path);

// True when the file's extension is one the SVG path takes (ASCII letters folded).
bool has_svg_extension(const std::filesystem::path& path);

}  // namespace orvane::browser
