// Texts of operating-system errors: the system's message without trailing white space, then
// " (os error N)". On Linux the message is strerror(code) and N the errno value; on Windows the
// message is FormatMessageW's, in the system's language, and N the Win32 error code.
#pragma once

#include <string>

namespace orvane {

// A C library errno value (what open, read and fopen report). On Windows it is first mapped to
// the Win32 error code the system reports for the same condition, so both kinds of call give the
// same text.
std::string os_error_text(int code);

#ifdef _WIN32
// A Win32 error code (GetLastError).
std::string win32_error_text(unsigned long code);
#endif

}  // namespace orvane
