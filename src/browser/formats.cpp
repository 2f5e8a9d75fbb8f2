// Supported pictures by file name: the last extension alone, ASCII letters folded.
#include "browser/formats.hpp"

#include "base/file_names.hpp"
#include "base/path.hpp"

namespace orvane::browser {

bool is_supported_extension(std::string_view extension) {
  // Every entry is three or four ASCII characters, so other lengths need no comparison. A byte
  // outside ASCII (including any part of an invalid UTF-8 sequence) can never equal an entry, so
  // an extension that is not valid UTF-8 is refused here as well.
  if (extension.size() != 3 && extension.size() != 4) return false;
  for (std::string_view entry : SUPPORTED_EXTENSIONS) {
    if (equals_ascii_folded(extension, entry)) return true;
  }
  return false;
}

std::optional<std::string> raw_extension(const std::filesystem::path& path) {
  const std::string text = path_to_utf8(path);
  const auto extension = extension_of_name(file_name_of(text));
  if (!extension) return std::nullopt;
  return std::string(*extension);
}

bool is_supported_image(const std::filesystem::path& path) {
  const auto extension = raw_extension(path);
  return extension && is_supported_extension(*extension);
}

bool has_svg_extension(const std::filesystem::path& path) {
  const auto extension = raw_extension(path);
  return extension && equals_ascii_folded(*extension, "svg");
}

}  // namespace orvane::browser
