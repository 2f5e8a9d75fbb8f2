// Peak resident memory of the GIF path while it plays an animation: a 1000-frame and a 10-frame
// 1000 x 1000 GIF should need the same memory, since frames are decoded one at a time and handed
// on. Each case runs in a child process of its own (this program started again with
// --gif-child FILE), whose sink takes every frame and drops it; at the end the child reports its
// own peak resident set (VmHWM of /proc/self/status) through a pipe. (ru_maxrss from wait4 is not
// used: posix_spawn's child shares the parent's memory until exec, so it would report the
// parent's peak.)
// The fixtures are made with giflib's encoder: two different 1000 x 1000 frames, whose encoded
// blocks are repeated to the wanted length.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/decode/gif_fixtures.hpp"
#include "decode/formats/gif/gif.hpp"
#include "decode/job.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr uint16_t kSide = 1000;

// A GIF of `frames` full-canvas frames, alternating two patterns.
std::vector<uint8_t> make_animation(size_t frames) {
  const std::vector<gif_test::Rgb> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  std::vector<uint8_t> blocks[2];
  std::vector<uint8_t> header;
  for (int k = 0; k < 2; ++k) {
    gif_test::FixtureGif gif;
    gif.width = kSide;
    gif.height = kSide;
    gif.global_palette = palette;
    gif_test::FixtureImage image = gif_test::filled_image(0, 0, kSide, kSide, 0);
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x) {
        image.indices[size_t{y} * kSide + x] =
            static_cast<uint8_t>((x / 16 + y / 16 + static_cast<uint32_t>(k)) % 4);
      }
    }
    image.delay = 4;
    gif.images = {image};
    const std::vector<uint8_t> bytes = gif_test::encode_gif(gif);
    // Header (6), logical screen descriptor (7) and the 4-entry global table (12), then the
    // frame's blocks, then the trailer.
    const size_t header_size = 6 + 7 + 12;
    header.assign(bytes.begin(), bytes.begin() + header_size);
    blocks[k].assign(bytes.begin() + header_size, bytes.end() - 1);
  }
  std::vector<uint8_t> out = header;
  for (size_t i = 0; i < frames; ++i)
    out.insert(out.end(), blocks[i % 2].begin(), blocks[i % 2].end());
  out.push_back(0x3b);
  return out;
}

// Takes every frame, reads it, drops it; or, as a control that the measurement sees growth,
// keeps them all.
class ConsumingSink : public decode::FrameSink {
 public:
  explicit ConsumingSink(bool keep) : keep_(keep) {}
  bool deliver(decode::DecodedImage image) override {
    checksum += image.pixels[image.pixels.size() / 2];
    ++frames;
    if (keep_) kept_.push_back(std::move(image));
    return true;
  }
  bool cancelled() const override { return false; }
  uint64_t checksum = 0;
  uint64_t frames = 0;

 private:
  bool keep_;
  std::vector<decode::DecodedImage> kept_;
};

long own_peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

int run_child(const char* path, bool keep) {
  ConsumingSink sink(keep);
  const auto error = decode::stream_gif(decode::DecodeJob{path, 1.0f, 8192}, sink);
  if (error || sink.frames == 0) return 1;
  std::printf("%ld %llu\n", own_peak_rss_kib(), static_cast<unsigned long long>(sink.checksum));
  return 0;
}

struct ChildResult {
  bool ok = false;
  long peak_rss_kib = 0;
  double seconds = 0;
};

ChildResult play_in_child(const fs::path& file, bool keep = false) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string flag = keep ? "--gif-child-keep" : "--gif-child";
  const std::string file_arg = file.string();
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag.c_str()),
                  const_cast<char*>(file_arg.c_str()), nullptr};
  ChildResult result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  if (spawned != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty();
  if (result.ok) result.peak_rss_kib = std::stol(report);
  return result;
}

void BM_GifPeakMemoryByLength(benchmark::State& state) {
  gif_test::TempDir dir;
  const fs::path short_gif = dir.write("short.gif", make_animation(10));
  const fs::path long_gif = dir.write("long.gif", make_animation(1000));
  ChildResult short_run;
  ChildResult long_run;
  ChildResult kept_run;
  for (auto _ : state) {
    short_run = play_in_child(short_gif);
    long_run = play_in_child(long_gif);
    kept_run = play_in_child(short_gif, true);
  }
  if (!short_run.ok || !long_run.ok || !kept_run.ok) {
    state.SkipWithError("a child decode failed");
    return;
  }
  state.counters["peak_rss_10_frames_MiB"] = static_cast<double>(short_run.peak_rss_kib) / 1024.0;
  state.counters["peak_rss_1000_frames_MiB"] = static_cast<double>(long_run.peak_rss_kib) / 1024.0;
  state.counters["control_10_frames_kept_MiB"] =
      static_cast<double>(kept_run.peak_rss_kib) / 1024.0;
  state.counters["ratio_1000_to_10"] =
      static_cast<double>(long_run.peak_rss_kib) / static_cast<double>(short_run.peak_rss_kib);
  state.counters["ms_per_frame_1000"] = long_run.seconds * 1000.0 / 1000.0;
}
BENCHMARK(BM_GifPeakMemoryByLength)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--gif-child") == 0) return run_child(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--gif-child-keep") == 0) return run_child(argv[2], true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
