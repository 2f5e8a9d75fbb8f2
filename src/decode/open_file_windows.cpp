// Windows form of open_file.cpp: the file is asked about and opened with the wide Win32 calls
// (shared with writers and with deletion, as Explorer expects), then handed to the C runtime as a
// binary descriptor so the decoders read it like on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <utility>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "decode/open_file.hpp"

namespace orvane {

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::_close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = other.size_;
  }
  return *this;
}

OpenedFile::~OpenedFile() {
  if (descriptor_ >= 0) ::_close(descriptor_);
}

int OpenedFile::release() { return std::exchange(descriptor_, -1); }

Result<OpenedFile> open_regular_file(const std::filesystem::path& path) {
  // Asked before opening, so that a device or a pipe is never opened at all...
  ORVANE_TRY(const FileMetadata metadata, file_metadata(path));
  if (metadata.kind == FileKind::Directory) return make_error(os_error_text(EISDIR));
  if (metadata.kind != FileKind::Regular) return make_error(TEXT_NOT_A_REGULAR_FILE);
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return make_error(win32_error_text(GetLastError()));
  // ...and again once open, in case the name was given to something else in between.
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
  const int descriptor =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return make_error(os_error_text(EMFILE));
  }
  return OpenedFile(descriptor, static_cast<uint64_t>(size.QuadPart));
}

Result<BufferedStream> open_buffered_stream(const std::filesystem::path& path, size_t buffer_size) {
  ORVANE_TRY(OpenedFile opened, open_regular_file(path));
  BufferedStream stream;
  stream.size = opened.size();
  errno = 0;
  stream.file.reset(::_fdopen(opened.descriptor(), "rb"));
  if (!stream.file) return make_error(os_error_text(errno != 0 ? errno : ENOMEM));
  opened.release();  // the stream owns the descriptor now
  stream.buffer = std::make_unique<char[]>(buffer_size);
  if (std::setvbuf(stream.file.get(), stream.buffer.get(), _IOFBF, buffer_size) != 0) {
    return make_error(os_error_text(errno != 0 ? errno : ENOMEM));
  }
  return stream;
}

}  // namespace orvane
