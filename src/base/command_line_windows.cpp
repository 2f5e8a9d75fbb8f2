/*
 * Ignores the narrow argv and splits the process's wide command line afresh on every call,
 * releasing the split when the call returns.
 */
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "base/command_line.hpp"
#include "base/path.hpp"

namespace orvane {

namespace {

struct WideArguments {
  wchar_t** argv = nullptr;
  int argc = 0;
  WideArguments() { argv = CommandLineToArgvW(GetCommandLineW(), &argc); }
  ~WideArguments() {
    // The pointers and their strings share one block, so a single LocalFree releases both; results
    // must be copied out before this runs.
    if (argv != nullptr) LocalFree(argv);
  }
};

}  // namespace

std::vector<std::string> command_line_texts(int, char**) {
  const WideArguments wide;
  std::vector<std::string> texts;
  for (int i = 0; i < wide.argc; ++i) texts.push_back(path_to_utf8(path_from_wide(wide.argv[i])));
  return texts;
}

std::optional<std::filesystem::path> command_line_path(int, char**, int index) {
  const WideArguments wide;
  if (wide.argv == nullptr || index < 0 || index >= wide.argc) return std::nullopt;
  return path_from_wide(wide.argv[index]);
}

}  // namespace orvane
