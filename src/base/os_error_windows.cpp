/*
 * Gives errno values and Win32 error codes one form of text. An errno value is looked up in a
 * mapping first; a match goes on to the system's message table, and the rest fall back to the C
 * runtime's message. Both routes trim the message before the number is appended, since a line
 * break at its end would split the text.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"
#include "base/utf8.hpp"

namespace orvane {

namespace {

void trim_trailing_white_space(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                           text.back() == '\r')) {
    text.pop_back();
  }
}

// The Win32 code for an errno value of the C runtime; 0 when none matches.
DWORD win32_code_for_errno(int code) {
  switch (code) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EPERM:
      return ERROR_ACCESS_DENIED;
    // EACCES, EPERM and EISDIR share one Win32 code, so the final text no longer tells them apart.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EIO:
      return ERROR_READ_FAULT;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    default:
      return 0;
  }
}

}  // namespace

std::string win32_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address into buffer, hence
  // the cast of a pointer to the pointer; LocalFree must release it. IGNORE_INSERTS keeps
  // placeholders such as %1 as text, as no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  }
  if (buffer != nullptr) LocalFree(buffer);
  trim_trailing_white_space(text);
  // Covers a failed lookup as well as a message that was only white space.
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(int code) {
  const DWORD win32 = win32_code_for_errno(code);
  // The number shown is then the Win32 one: EEXIST (17) becomes ERROR_FILE_EXISTS and ends in "(os
  // error 80)".
  if (win32 != 0) return win32_error_text(win32);
  // No Win32 equivalent: the C runtime's own message and the errno value.
  std::string text = std::strerror(code);
  trim_trailing_white_space(text);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace orvane
