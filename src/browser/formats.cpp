// Supported pictures by file name: the last extension alone, ASCII letters folded.
#include "browser/formats.hpp"

#include "base/file_names.hpp"
#include "base/path.hpp"

namespace orvane::browser {

bool is_supported_extension(std::string_view extension) {
  return decode::format_for_extension(extension) != nullptr;
}

std::optional<std::string> raw_extension(const std::filesystem::path& path) {
  const std::string text = path_to_utf8(path);
  // The extension is read out of text, which therefore stays alive in a named local until the
  // result is copied into its own string.
  const auto extension = extension_of_name(file_name_of(text));
  if (!extension) return std::nullopt;
  return std::string(*extension);
}

bool is_supported_image(const std::filesystem::path& path) {
  const auto extension = raw_extension(path);
  // A name without an extension stops here, before the dereference.
  return extension && is_supported_extension(*extension);
}

bool has_svg_extension(const std::filesystem::path& path) {
  // Asks the format table which decoder takes the path, so no extension is spelled out here.
  return decode::decode_path_for(path) == decode::DecodePath::Svg;
}

}  // namespace orvane::browser
