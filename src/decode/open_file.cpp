#include "decode/open_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/os_error.hpp"

namespace orvane {
namespace {

// How much of a file opened for decoding is asked for ahead of the reads (about what a decoder
// gets through in a quarter of a second).
constexpr uint64_t READ_AHEAD_BYTES = uint64_t{32} << 20;

// Refuses what is not a regular file, with the texts of open_regular_file.
Result<void> check_regular(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return Ok{};
  if (S_ISDIR(info.st_mode)) return make_error(os_error_text(EISDIR));
  return make_error(TEXT_NOT_A_REGULAR_FILE);
}

}  // namespace

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = other.size_;
  }
  return *this;
}

OpenedFile::~OpenedFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int OpenedFile::release() { return std::exchange(descriptor_, -1); }

Result<OpenedFile> open_regular_file(const std::filesystem::path& path) {
  // Looked at before opening, so that a device is never opened at all (opening some has effects
  // of its own)...
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  if (auto regular = check_regular(info); !regular) return make_error(regular.error());
  // ...and again once open, in case the name was given to something else in between. O_NONBLOCK
  // keeps that open from waiting for a writer or a device; O_NOCTTY keeps a terminal from becoming
  // ours.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return make_error(os_error_text(errno));
  OpenedFile opened(descriptor, 0);
  if (::fstat(descriptor, &info) != 0) return make_error(os_error_text(errno));
  if (auto regular = check_regular(info); !regular) return make_error(regular.error());
  // Reads of a regular file never wait on O_NONBLOCK, but the flag is not ours to leave behind.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return make_error(os_error_text(errno));
  }
  return OpenedFile(opened.release(), static_cast<uint64_t>(info.st_size));
}

Result<BufferedStream> open_buffered_stream(const std::filesystem::path& path, size_t buffer_size) {
  ORVANE_TRY(OpenedFile opened, open_regular_file(path));
  // The stream is read from start to end while the decoder works on it: the kernel's read-ahead
  // window is widened and the first part of the file is asked for at once, so the disk streams
  // while the decoder runs instead of each read waiting for its own pages. Advice only; a failure
  // changes nothing.
  (void)::posix_fadvise(opened.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  (void)::posix_fadvise(opened.descriptor(), 0,
                        static_cast<off_t>(std::min<uint64_t>(opened.size(), READ_AHEAD_BYTES)),
                        POSIX_FADV_WILLNEED);
  BufferedStream stream;
  stream.size = opened.size();
  errno = 0;
  stream.file.reset(::fdopen(opened.descriptor(), "rb"));
  if (!stream.file) return make_error(os_error_text(errno != 0 ? errno : ENOMEM));
  opened.release();  // the stream owns the descriptor now
  stream.buffer = std::make_unique<char[]>(buffer_size);
  if (std::setvbuf(stream.file.get(), stream.buffer.get(), _IOFBF, buffer_size) != 0) {
    return make_error(os_error_text(errno != 0 ? errno : ENOMEM));
  }
  return stream;
}

}  // namespace orvane
