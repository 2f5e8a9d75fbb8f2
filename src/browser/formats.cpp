// Supported pictures by file name: the last extension alone, ASCII letters folded.
#include "browser/formats.hpp"

#include "base/file_names.hpp"

namespace orvane::browser {

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (fold_ascii(text[i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> extension_of_name(std::string_view file_name) {
  if (file_name.empty() || file_name == "..") return std::nullopt;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

bool is_supported_extension(std::string_view extension) {
  // Every entry is three or four ASCII characters, so other lengths need no comparison. A byte
  // outside ASCII (including any part of an invalid UTF-8 sequence) can never equal an entry, so
  // an extension that is not valid UTF-8 is refused here as well.
  if (extension.size() != 3 && extension.size() != 4) return false;
  for (std::string_view entry : SUPPORTED_EXTENSIONS) {
    if (equals_folded(extension, entry)) return true;
  }
  return false;
}

std::optional<std::string_view> raw_extension(const std::filesystem::path& path) {
  return extension_of_name(file_name_of(path.native()));
}

bool is_supported_image(const std::filesystem::path& path) {
  const auto extension = raw_extension(path);
  return extension && is_supported_extension(*extension);
}

bool has_svg_extension(const std::filesystem::path& path) {
  const auto extension = raw_extension(path);
  return extension && equals_folded(*extension, "svg");
}

}  // namespace orvane::browser
