// A read-only stdio stream over bytes in memory: fmemopen on Linux; Windows has none, so there
// the bytes go through an anonymous temporary file.
#pragma once

#include <cstdio>

namespace orvane::test_support {

inline std::FILE* memory_stream(void* data, size_t size) {
#ifdef _WIN32
  std::FILE* file = std::tmpfile();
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
