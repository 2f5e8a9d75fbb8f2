/*
 * Converts between UTF-8 text and the UTF-16 that paths hold here, recasting between wchar_t and
 * char16_t around the shared converters. Only system_path asks the system anything, and it hands
 * back the path's own text whenever no prefixed form can be built.
 */
#include "base/path.hpp"

#include <windows.h>

#include "base/utf8.hpp"

namespace orvane {

namespace {

// The view borrows the string's storage, so the string must outlive it.
std::u16string_view as_utf16(const std::wstring& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t holds UTF-16 code units");
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

std::wstring as_wide(const std::u16string& text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(as_wide(utf8_to_utf16(text)));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  return utf16_to_utf8(as_utf16(path.native()));
}

std::string path_display_text(const std::filesystem::path& path) { return path_to_utf8(path); }

std::filesystem::path path_join_name(const std::filesystem::path& folder, std::string_view name) {
  std::wstring full = folder.native();
  if (full.empty() || (full.back() != L'\\' && full.back() != L'/')) full.push_back(L'\\');
  full += as_wide(utf8_to_utf16(name));
  return std::filesystem::path(std::move(full));
}

std::filesystem::path path_from_wide(const wchar_t* text) {
  return std::filesystem::path(std::wstring(text != nullptr ? text : L""));
}

std::wstring system_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // MAX_PATH counts the terminating NUL, so 259 units is the longest text that passes unchanged.
  if (text.size() < MAX_PATH || text.rfind(L"\\\\?\\", 0) == 0 || text.rfind(L"\\\\.\\", 0) == 0 ||
      text.rfind(L"\\??\\", 0) == 0) {
    return text;
  }
  const DWORD needed = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return text;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
  // The first call's size includes the NUL while a successful second call's length does not, so
  // length >= needed means the result did not fit.
  if (length == 0 || length >= needed) return text;
  full.resize(length);
  // The two leading backslashes are replaced: \\server\share\a becomes \\?\UNC\server\share\a.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return text;
}

}  // namespace orvane
