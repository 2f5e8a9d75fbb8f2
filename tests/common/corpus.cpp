/*
 * Resolves the corpus folder once, from the environment or else the source tree, and builds paths,
 * the presence check and the skip message on that cached value, so setting the variable after the
 * first use has no effect.
 */
#include "common/corpus.hpp"

#include "common/build_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace orvane::test_support {

const std::filesystem::path& corpus_dir() {
  static const std::filesystem::path dir = [] {
    const char* chosen = std::getenv("ORVANE_CORPUS");
    // A variable set to nothing counts as unset.
    if (chosen != nullptr && *chosen != '\0') return std::filesystem::path(chosen);
    // Beside the source tree: ../shared/corpus.
    return (source_dir() / ".." / "shared" / "corpus").lexically_normal();
  }();
  return dir;
}

std::filesystem::path corpus_path(std::string_view relative) { return corpus_dir() / relative; }

bool corpus_present() {
  std::error_code error;
  return std::filesystem::is_directory(corpus_dir(), error);
}

std::string corpus_absent_reason() {
  return "picture corpus not found at " + corpus_dir().string() +
         " (set ORVANE_CORPUS to its folder to run this test)";
}

// Sorting first makes the shards agree on positions however the names were listed. With 10 names,
// index 1 and count 8 give positions 1 and 9; an index past the end gives an empty list. count
// must be above zero for the loop to advance.
std::vector<std::string> corpus_shard(std::vector<std::string> names, int index, int count) {
  std::sort(names.begin(), names.end());
  std::vector<std::string> mine;
  for (size_t i = static_cast<size_t>(index); i < names.size(); i += static_cast<size_t>(count)) {
    mine.push_back(names[i]);
  }
  return mine;
}

}  // namespace orvane::test_support
