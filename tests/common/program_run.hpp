// Runs a program of this build with arguments and collects what it wrote and how it ended:
// posix_spawn and pipes on Linux, CreateProcessW and anonymous pipes on Windows (arguments quoted
// for CommandLineToArgvW, the program's standard input empty, none of our other handles inherited).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test_support {

struct ProgramRun {
  bool started = false;
  int exit_code = -1;  // -1 when it did not exit normally (a signal on Linux)
  std::string out;
  std::string err;
};

// The arguments are UTF-8 text (paths through base/path.hpp).
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// A program built beside the tests (the executable suffix added on Windows).
std::filesystem::path built_program(const char* name);

}  // namespace orvane::test_support
