// Opening a picture file for reading. Every decoding path opens its file here: without blocking
// (a named pipe with no writer, or a device, would otherwise stall the decode thread while it holds
// the decode lock) and only when it is a regular file, which is checked before the first byte is
// read.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/result.hpp"
#include "decode/read/open_descriptor.hpp"

namespace orvane {

// Opens path for reading. A directory fails with the system's EISDIR text, anything else that is
// not a regular file with TEXT_NOT_A_REGULAR_FILE, other failures with the system's text.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path);

// A stdio stream over an opened file, reading through a buffer of its own.
struct BufferedStream {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<char[]> buffer;  // declared first: the stream is closed before it is freed
  std::unique_ptr<std::FILE, Closer> file;
  uint64_t size = 0;  // the size the file had when it was opened
};

// open_regular_file, then a stream with a buffer of buffer_size bytes.
Result<BufferedStream> open_buffered_stream(const std::filesystem::path& path, size_t buffer_size);

}  // namespace orvane
