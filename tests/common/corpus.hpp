// The shared picture corpus the format suites compare against. It is looked for at $ORVANE_CORPUS
// when that is set, else at ../shared/corpus beside the source tree. A clone without it builds and
// passes: every test that needs it starts with ORVANE_SKIP_WITHOUT_CORPUS() (a gtest macro), which
// skips with the folder looked for as the reason. Nothing reads the corpus while tests register.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::test_support {

// The folder looked for (it may not exist).
const std::filesystem::path& corpus_dir();

// A file or folder inside it, e.g. corpus_path("gif/pygif-test-suite").
std::filesystem::path corpus_path(std::string_view relative);

// Whether the folder exists.
bool corpus_present();

// The skip message: which folder was looked for and how to point the tests elsewhere.
std::string corpus_absent_reason();

// Suites with one case per corpus file run as a fixed number of shards (each a ctest entry of its
// own, so ctest spreads them over its workers), shard `index` taking every `count`-th name of the
// sorted list. The list is made when the shard runs, never at registration.
inline constexpr int CORPUS_SHARDS = 8;
std::vector<std::string> corpus_shard(std::vector<std::string> names, int index,
                                      int count = CORPUS_SHARDS);

}  // namespace orvane::test_support

#define ORVANE_SKIP_WITHOUT_CORPUS()             \
  if (!::orvane::test_support::corpus_present()) \
  GTEST_SKIP() << ::orvane::test_support::corpus_absent_reason()
