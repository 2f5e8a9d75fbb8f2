// The system's error texts for the conditions the tests provoke. Linux: strerror and the errno
// value. Windows: FormatMessageW and the Win32 code (the words are the system's own, so they are
// taken from it; the code is what the test states).
#pragma once

#include <string>

#include "base/os_error.hpp"

namespace orvane::test_support {

// A path that names nothing.
inline std::string text_file_not_found() {
#ifdef _WIN32
  return win32_error_text(2);  // ERROR_FILE_NOT_FOUND
#else
  return "No such file or directory (os error 2)";
#endif
}

// A folder opened as a file: Windows refuses the open itself.
inline std::string text_folder_as_file() {
#ifdef _WIN32
  return win32_error_text(5);  // ERROR_ACCESS_DENIED
#else
  return "Is a directory (os error 21)";
#endif
}

}  // namespace orvane::test_support
