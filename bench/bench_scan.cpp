// Folder scan of 100,000 entries against its floor: a plain directory listing plus one metadata
// query per entry, measured in the same run on the same folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "browser/scan.hpp"

namespace {

constexpr int ENTRIES = 100'000;

// Names as cameras, scanners and people make them: numbered runs with and without leading
// zeros, upper- and lower-case extensions, spaces, CJK text, files that are not pictures and a
// few folders with picture-like names.
std::string entry_name(int i) {
  struct Pattern {
    const char* before;
    int digits;  // the number's zero-padded width; 0: as many as it needs
    const char* after;
  };
  // clang-format off
  static constexpr Pattern patterns[10] = {
      {"IMG_", 5, ".JPG"},
      {"photo ", 0, ".png"},
      {"Scan-", 0, ".tiff"},
      {"\xe5\x81\x87\xe6\x9c\x9f ", 0, ".webp"},
      {"img", 0, ".gif"},
      {"DSC", 7, ".jpeg"},
      {"notes_", 0, ".txt"},
      {"frame", 3, ".bmp"},
      {"Icon ", 0, ".ico"},
      {"drawing_v", 0, ".svg"},
  };
  // clang-format on
  const Pattern& p = patterns[i % 10];
  char name[64];
  std::snprintf(name, sizeof name, "%s%0*d%s", p.before, p.digits, i, p.after);
  return name;
}

// Creates the test folder on construction and deletes it with its contents on destruction.
class BigFolder {
 public:
  BigFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvane-bench-scan-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (int i = 0; i < ENTRIES; ++i) {
      const std::string at = path_ + "/" + entry_name(i);
      // True for 999, 1999 and so on up to 99999, which adds 100 folders on top of the 100,000
      // files; the item rates below count ENTRIES, so the folders are left out of them.
      if (i % 1000 == 999) {
        mkdir((path_ + "/album " + std::to_string(i) + ".png").c_str(), 0755);
      }
      // The files stay empty, because creating the directory entry is enough here. Each descriptor
      // is closed at once, as keeping 100,000 open would run into the usual per-process limit.
      const int fd = open(at.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + at);
      close(fd);
    }
  }
  ~BigFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const BigFolder& big_folder() {
  // Both benchmarks share this one folder, so the slow creation happens once and the two figures
  // describe the same entries.
  static const BigFolder folder;
  return folder;
}

void BM_ListingPlusStat(benchmark::State& state) {
  // Fetched ahead of the loop so that building the folder isn't timed.
  const std::string& path = big_folder().path();
  for (auto _ : state) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      state.SkipWithError("opendir failed");
      return;
    }
    size_t regular = 0;
    while (const dirent* entry = readdir(dir)) {
      struct stat info {};
      // Looking the name up relative to the open directory avoids joining and resolving a full
      // path per entry. Flag 0 follows symbolic links, and the S_ISREG test leaves out ".", ".."
      // and the album folders.
      if (fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) ++regular;
    }
    closedir(dir);
    benchmark::DoNotOptimize(regular);
  }
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}
BENCHMARK(BM_ListingPlusStat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScanFolder(benchmark::State& state) {
  const std::string& path = big_folder().path();
  size_t files = 0;
  for (auto _ : state) {
    auto listing = orvane::browser::scan_folder(path);
    if (!listing) {
      state.SkipWithError(listing.error().c_str());
      return;
    }
    // Kept from the last iteration and reported as a counter, which shows how many files the scan
    // listed next to its speed.
    files = listing->files.size();
    benchmark::DoNotOptimize(listing->files.data());
  }
  state.counters["files"] = static_cast<double>(files);
  state.SetItemsProcessed(state.iterations() * ENTRIES);
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
