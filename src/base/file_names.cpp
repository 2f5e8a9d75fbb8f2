/*
 * Cuts names and extensions out as views into the caller's text, which must outlive them, and
 * folds case without consulting the locale.
 */
#include "base/file_names.hpp"

namespace orvane {

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view file_name_of(std::string_view path_text) {
#ifdef _WIN32
  const size_t slash = path_text.find_last_of("/\\");
#else
  const size_t slash = path_text.rfind('/');
#endif
  return slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
}

std::optional<std::string_view> extension_of_name(std::string_view file_name) {
  if (file_name.empty() || file_name == "..") return std::nullopt;
  const size_t dot = file_name.rfind('.');
  // "a.tar.gz" gives "gz" and "a." a present but empty extension, while ".png" has none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only text is folded, so lower must already be lowercase: "PNG" matches "png", but nothing
    // matches "Png".
    if (fold_ascii(text[i]) != lower[i]) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_ascii(c);
  return out;
}

}  // namespace orvane
