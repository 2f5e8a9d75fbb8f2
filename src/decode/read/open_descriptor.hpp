// An open file's descriptor and the system calls behind open_file.hpp, one file a platform
// (open_descriptor_linux.cpp with POSIX calls, open_descriptor_windows.cpp with the wide Win32
// calls); what both share, the descriptor's owner and the check of the file's kind, is in
// open_descriptor.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "base/file_system.hpp"
#include "base/result.hpp"
#include "decode/texts.hpp"

namespace orvane {

// An open regular file (read only, blocking reads, closed on destruction).
class OpenedFile {
 public:
  OpenedFile(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile();

  int descriptor() const { return descriptor_; }
  // The size the file had when it was opened.
  uint64_t size() const { return size_; }
  // Gives the descriptor up to the caller.
  int release();

 private:
  int descriptor_;
  uint64_t size_;
};

// The error open_regular_file gives for a file of this kind, or Ok for a regular file.
Result<void> refuse_unless_regular(FileKind kind);

// Opens path for reading without waiting on it (a pipe with no writer, a device), then checks that
// what was opened is a regular file, in case the name was given to something else since it was
// looked at. The descriptor reads blocking.
Result<OpenedFile> open_descriptor(const std::filesystem::path& path);

void close_descriptor(int descriptor);

// The file is about to be read from start to end while a decoder works on it: the system is told
// so (advice only; a failure changes nothing).
void advise_sequential_reads(const OpenedFile& file);

// A binary stdio stream that owns the descriptor; null with errno set on failure.
std::FILE* stream_over_descriptor(int descriptor);

}  // namespace orvane
