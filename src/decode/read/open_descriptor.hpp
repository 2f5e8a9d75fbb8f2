// The system calls behind open_file.hpp, one file a platform (open_descriptor_linux.cpp with POSIX
// calls, open_descriptor_windows.cpp with the wide Win32 calls); what both share, the checks and
// the texts, is in open_file.cpp.
#pragma once

#include <cstdio>
#include <filesystem>

#include "base/file_system.hpp"
#include "base/result.hpp"
#include "decode/read/open_file.hpp"

namespace orvane {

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
