#include "decode/read/open_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.hpp"

namespace orvane {
namespace {

// How much of a file opened for decoding is asked for ahead of the reads (about what a decoder
// gets through in a quarter of a second).
constexpr uint64_t READ_AHEAD_BYTES = uint64_t{32} << 20;

}  // namespace

Result<OpenedFile> open_descriptor(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer or a device; O_NOCTTY keeps a terminal
  // from becoming ours.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return make_error(os_error_text(errno));
  OpenedFile opened(descriptor, 0);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return make_error(os_error_text(errno));
  const FileKind kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                        : S_ISDIR(info.st_mode) ? FileKind::Directory
                                                : FileKind::Other;
  if (auto regular = refuse_unless_regular(kind); !regular) return make_error(regular.error());
  // Reads of a regular file never wait on O_NONBLOCK, but the flag is not ours to leave behind.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return make_error(os_error_text(errno));
  }
  return OpenedFile(opened.release(), static_cast<uint64_t>(info.st_size));
}

void close_descriptor(int descriptor) { ::close(descriptor); }

void advise_sequential_reads(const OpenedFile& file) {
  // The kernel's read-ahead window is widened and the first part of the file is asked for at
  // once, so the disk streams while the decoder runs instead of each read waiting for its pages.
  (void)::posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  (void)::posix_fadvise(file.descriptor(), 0,
                        static_cast<off_t>(std::min<uint64_t>(file.size(), READ_AHEAD_BYTES)),
                        POSIX_FADV_WILLNEED);
}

std::FILE* stream_over_descriptor(int descriptor) { return ::fdopen(descriptor, "rb"); }

}  // namespace orvane
