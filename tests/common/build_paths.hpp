// Where the running test or benchmark program finds the build and the source tree, worked out
// when it runs: from its own location (every program of a build lies in <build>/bin) and the
// build's CMakeCache.txt. No path is compiled in, so the same sources compile to the same objects
// in any clone, and a compiler cache serves a second clone whole.
#pragma once

#include <filesystem>

namespace orvane::test_support {

// The folder of the running program: <build>/bin.
const std::filesystem::path& bin_dir();
// The build folder, bin_dir()'s parent.
std::filesystem::path build_dir();
// The source tree the build was configured from (CMAKE_HOME_DIRECTORY in the build's
// CMakeCache.txt); empty when that cannot be read.
const std::filesystem::path& source_dir();

}  // namespace orvane::test_support

// The names the suites once had as definitions, for code written against them: the same folders,
// found at run time.
#define ORVANE_BIN_DIR (::orvane::test_support::bin_dir())
#define ORVANE_SOURCE_DIR (::orvane::test_support::source_dir())
