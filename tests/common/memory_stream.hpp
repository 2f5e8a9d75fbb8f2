// Stdio streams for tests: an empty read-write temporary file, deleted when closed, and a
// read-only stream over bytes in memory (fmemopen on Linux; Windows has none, so there the bytes
// go through such a temporary file).
#pragma once

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#endif

namespace orvane::test_support {

// The C runtime's tmpfile() is no use on Windows: it takes a name from GetTempFileName, deletes
// that file and opens the name again without O_EXCL, so two test processes running at once can
// end up sharing one file. Here the file is created exclusively under a random name instead.
inline std::FILE* temporary_stream() {
#ifdef _WIN32
  std::random_device random;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        folder / ("orvane-stream-" + std::to_string(random()) + std::to_string(random()));
    const int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                          _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      std::FILE* file = _fdopen(fd, "w+b");
      if (file == nullptr) _close(fd);
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
#else
  return std::tmpfile();
#endif
}

inline std::FILE* memory_stream(void* data, size_t size) {
#ifdef _WIN32
  std::FILE* file = temporary_stream();
  if (file == nullptr) return nullptr;
  if (std::fwrite(data, 1, size, file) != size || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
#else
  return fmemopen(data, size, "rb");
#endif
}

}  // namespace orvane::test_support
