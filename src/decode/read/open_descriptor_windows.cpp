// The file is opened with the wide Win32 call (shared with writers and with deletion, as Explorer
// expects), then handed to the C runtime as a binary descriptor so the decoders read it as on
// Linux.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "base/path.hpp"
#include "decode/read/open_descriptor.hpp"

namespace orvane {

Result<OpenedFile> open_descriptor(const std::filesystem::path& path) {
  const HANDLE handle =
      CreateFileW(system_path(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return make_error(win32_error_text(GetLastError()));
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return make_error(TEXT_NOT_A_REGULAR_FILE);
  }
  if (!GetFileSizeEx(handle, &size)) {
    const DWORD code = GetLastError();
    CloseHandle(handle);
    return make_error(win32_error_text(code));
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return make_error(os_error_text(EMFILE));
  }
  return OpenedFile(descriptor, static_cast<uint64_t>(size.QuadPart));
}

void close_descriptor(int descriptor) { ::_close(descriptor); }

// FILE_FLAG_SEQUENTIAL_SCAN, given when the file was opened, is Windows' form of the advice.
void advise_sequential_reads(const OpenedFile&) {}

std::FILE* stream_over_descriptor(int descriptor) { return ::_fdopen(descriptor, "rb"); }

}  // namespace orvane
