#include "decode/read/open_file.hpp"

#include <cerrno>

#include "base/file_system.hpp"
#include "base/os_error.hpp"

namespace orvane {

Result<OpenedFile> open_regular_file(const std::filesystem::path& path) {
  // Looked at before opening, so that a device or a pipe is never opened at all (opening some has
  // effects of its own); open_descriptor looks again once it is open.
  ORVANE_TRY(const FileMetadata metadata, file_metadata(path));
  if (auto regular = refuse_unless_regular(metadata.kind); !regular) {
    return make_error(regular.error());
  }
  return open_descriptor(path);
}

Result<BufferedStream> open_buffered_stream(const std::filesystem::path& path, size_t buffer_size) {
  ORVANE_TRY(OpenedFile opened, open_regular_file(path));
  advise_sequential_reads(opened);
  BufferedStream stream;
  stream.size = opened.size();
  errno = 0;
  stream.file.reset(stream_over_descriptor(opened.descriptor()));
  if (!stream.file) return make_error(os_error_text(errno != 0 ? errno : ENOMEM));
  opened.release();  // the stream owns the descriptor now
  stream.buffer = std::make_unique<char[]>(buffer_size);
  if (std::setvbuf(stream.file.get(), stream.buffer.get(), _IOFBF, buffer_size) != 0) {
    return make_error(os_error_text(errno != 0 ? errno : ENOMEM));
  }
  return stream;
}

}  // namespace orvane
