/*
 * Converts between text and paths by copying bytes unchanged; only the display text is repaired to
 * valid UTF-8.
 */
#include "base/path.hpp"

#include "base/utf8.hpp"

namespace orvane {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::string path_display_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::filesystem::path path_join_name(const std::filesystem::path& folder, std::string_view name) {
  const std::string& folder_text = folder.native();
  std::string full;
  full.reserve(folder_text.size() + 1 + name.size());
  full.append(folder_text);
  // A separator already there is not doubled: "/" and "a" give "/a", while "/home" and "a" give
  // "/home/a".
  if (folder_text.empty() || folder_text.back() != '/') full.push_back('/');
  full.append(name);
  return std::filesystem::path(std::move(full));
}

}  // namespace orvane
