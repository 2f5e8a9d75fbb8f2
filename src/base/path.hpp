// The one place where paths and text meet. Inside the program a path's text is UTF-8 on Windows
// and the name's bytes on Linux; the system sees UTF-16 on Windows (std::filesystem::path holds
// it natively there) and bytes on Linux. std::filesystem::path built from a std::string would
// read it in the ANSI code page on Windows, so every conversion goes through these functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// Linux: the bytes as they are. Windows: UTF-8 to UTF-16 (an ill-formed subpart as U+FFFD).
std::filesystem::path path_from_utf8(std::string_view text);

// Linux: the path's bytes, which need not be UTF-8. Windows: UTF-8, an unpaired surrogate as
// U+FFFD (such a name cannot be written in UTF-8 and is shown, never reopened, from this text).
std::string path_to_utf8(const std::filesystem::path& path);

// Text to show for a path: path_to_utf8 with ill-formed UTF-8 as U+FFFD.
std::string path_display_text(const std::filesystem::path& path);

// folder + separator + name, the name given as path text (see path_to_utf8).
std::filesystem::path path_join_name(const std::filesystem::path& folder, std::string_view name);

#ifdef _WIN32
// A NUL-terminated UTF-16 text from a Win32 call (a command-line argument, a dropped file).
std::filesystem::path path_from_wide(const wchar_t* text);

// The path as a Win32 file call takes it. One of MAX_PATH (260) UTF-16 units or more gets the
// verbatim prefix (\\?\ or \\?\UNC\), which lifts the length limit on every Windows, the
// long-path setting on or off; it is made absolute and normalised first (GetFullPathNameW: "."
// and "..", "/" as "\"), as the prefix turns that normalisation off. Shorter paths, device and
// already prefixed paths stay as they are.
std::wstring system_path(const std::filesystem::path& path);
#endif

}  // namespace orvane
