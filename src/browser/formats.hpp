// Which file names count as pictures: by their last extension alone, never by content.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::browser {

inline constexpr std::array<std::string_view, 10> SUPPORTED_EXTENSIONS = {
    "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "ico", "svg"};

// True when the extension, ASCII letters folded, is one of SUPPORTED_EXTENSIONS.
bool is_supported_extension(std::string_view extension);

// The text after the last dot of the file name (bytes on Linux, UTF-8 on Windows); absent when
// the name has no dot, its only dot is its first character, or the path has no file name (empty,
// a root, "..").
std::optional<std::string> raw_extension(const std::filesystem::path& path);

bool is_supported_image(const std::filesystem::path& path);

// True when the current file's extension is "svg", ASCII letters folded.
bool has_svg_extension(const std::filesystem::path& path);

}  // namespace orvane::browser
