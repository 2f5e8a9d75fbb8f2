// The program's arguments as the system gave them: bytes on Linux, the UTF-16 command line on
// Windows (the narrow argv there is in the ANSI code page and loses what it cannot hold).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Every argument as path text (see path.hpp), the program's own name first.
std::vector<std::string> command_line_texts(int argc, char** argv);

// Argument `index` as a path without any loss; absent when there are not that many.
std::optional<std::filesystem::path> command_line_path(int argc, char** argv, int index);

}  // namespace orvane
