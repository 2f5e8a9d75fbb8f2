// The file-system calls the browser needs, one interface over the POSIX calls on Linux and the
// wide Win32 calls on Windows. Errors are system error texts (os_error.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvane {

enum class FileKind { Other, Regular, Directory };

struct FileMetadata {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
};

// Absolute, every symbolic link resolved (realpath on Linux, the final path of the opened handle
// on Windows).
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// What the path names, symbolic links followed.
Result<FileMetadata> file_metadata(const std::filesystem::path& path);

// read(2) on a descriptor; on Windows at most 1 GiB per call (the C runtime takes an unsigned
// int count). -1 with errno set on failure.
long long read_descriptor(int descriptor, void* buffer, size_t size);

// std::fopen for a path (_wfopen on Windows); mode as for fopen, "b" is implied on Windows.
std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode);

// A folder's entries one at a time, "." and ".." left out, in the order the system gives them.
class FolderReader {
 public:
  enum class Step { Entry, End, Failed };

  static Result<FolderReader> open(const std::filesystem::path& folder);
  FolderReader(FolderReader&&) noexcept;
  FolderReader& operator=(FolderReader&&) noexcept;
  ~FolderReader();

  Step next();
  // The current entry's name as path text (see path.hpp); valid until the next step.
  std::string_view name() const;
  // The current entry's kind, symbolic links followed; Other when it cannot be asked.
  FileKind kind();
  // The error text after Step::Failed.
  const std::string& error() const;

  struct State;

 private:
  explicit FolderReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane
