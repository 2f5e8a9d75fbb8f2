/*
 * Finds the running executable through the operating system, takes the build folder from its
 * location, and reads the source folder out of that build's CMake cache. The folders held in
 * function statics are worked out on the first call and returned by reference afterwards.
 */
#include "common/build_paths.hpp"

#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/path.hpp"

namespace orvane::test_support {
namespace {

std::filesystem::path running_program() {
#ifdef _WIN32
  std::wstring name(32768, L'\0');
  // A failed call returns 0, which shrinks the name to an empty path.
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  name.resize(length);
  return std::filesystem::path(name);
#else
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
#endif
}

}  // namespace

const std::filesystem::path& bin_dir() {
  static const std::filesystem::path dir = running_program().parent_path();
  return dir;
}

std::filesystem::path build_dir() { return bin_dir().parent_path(); }

const std::filesystem::path& source_dir() {
  static const std::filesystem::path dir = [] {
    std::ifstream cache(build_dir() / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::string line;
    while (std::getline(cache, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Searching back from position 0 can match only at the line's start, so this is a prefix
      // test; a line ending in =/src yields /src.
      if (line.rfind(key, 0) == 0) return path_from_utf8(line.substr(key.size()));
    }
    return std::filesystem::path();
  }();
  return dir;
}

}  // namespace orvane::test_support
