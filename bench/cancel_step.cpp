// From Right to the next picture in the real window, stepping away from a file that keeps its
// decoder reading: a JPEG that is a 20-byte JFIF header and 100 GiB of zeros (libjpeg looks
// through them for a marker) and a PNG of 50 unknown ancillary chunks of 2^31 - 1 zero bytes
// (libspng reads each to its end), both sparse files of a few blocks. The viewer is started on the
// file; once it has read 1 GiB of it (rchar of /proc/PID/io, so the decoder is well inside) Right
// is sent with XTest, and the window's centre is read back until the next picture (256 x 256
// red) is there. Needs DISPLAY (an Xvfb of its own is best).
//
//   orvane-cancel-step [--viewer PATH] [--runs N] [--wait-limit SECONDS]
//
// Prints each run's milliseconds and the median, longest and shortest of each file.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/build_paths.hpp"
#include "common/png_fixture.hpp"
#include "common/sparse_files.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace e2e = orvane::e2e;
namespace support = orvane::test_support;

constexpr uint64_t GiB = uint64_t{1} << 30;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes a process has read (rchar), or 0 when it cannot be read.
uint64_t bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

bool is_red(e2e::Rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; }

struct Case {
  const char* name;
  const char* file;
  std::function<void(const std::filesystem::path&)> write;
};

// One run: milliseconds from Right to the red picture, or a negative value when it failed.
double run_once(const std::filesystem::path& viewer, const Case& c, std::chrono::seconds limit) {
  support::TempFolder folder;
  const std::filesystem::path stuck = folder / c.file;
  c.write(stuck);
  std::vector<uint8_t> red(256 * 256 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255;
    red[i + 3] = 255;
  }
  if (!support::write_png(folder / "2-next.png", 256, 256, red)) return -1;

  e2e::X11Session x;
  if (!x.ok()) return -1;
  e2e::ProgramOptions options;
  options.args = {stuck.string()};
  e2e::Program program(viewer, options);
  const auto window = x.find_window_by_pid(program.pid(), 60s);
  if (!window) {
    std::printf("  no window\n");
    return -1;
  }
  const uint64_t at_start = bytes_read(program.pid());
  const auto waiting = Clock::now();
  while (bytes_read(program.pid()) - at_start < GiB) {
    if (Clock::now() - waiting > 60s) {
      std::printf("  the decoder did not read 1 GiB in 60 s\n");
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  x.focus(*window);
  x.sync();
  const auto pressed = Clock::now();
  x.key_tap(XK_Right);
  double ms = -1;
  while (Clock::now() - pressed < limit) {
    const e2e::Screenshot shot = x.screenshot(*window);
    if (shot.width > 0 && is_red(shot.at(shot.width / 2, shot.height / 2))) {
      ms = ms_since(pressed);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  x.close_window(*window);
  if (!program.wait_exit(20s)) program.kill_now();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path viewer = orvane::test_support::bin_dir() / "orvane";
  int runs = 5;
  int limit_seconds = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--viewer") {
      viewer = argv[i + 1];
    } else if (option == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (option == "--wait-limit") {
      limit_seconds = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr,
                   "usage: orvane-cancel-step [--viewer PATH] [--runs N] [--wait-limit S]\n");
      return 2;
    }
  }
  const Case cases[] = {
      {"JPEG, 20-byte header and 100 GiB of zeros", "1-zeros.jpg",
       [](const std::filesystem::path& p) { support::write_sparse_jpeg(p, 100 * GiB); }},
      {"PNG, 50 unknown chunks of 2^31 - 1 bytes", "1-chunks.png",
       [](const std::filesystem::path& p) { support::write_sparse_png(p, 50, 0x7FFFFFFF); }},
  };
  int failures = 0;
  for (const Case& c : cases) {
    std::printf("%s:\n", c.name);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const double ms = run_once(viewer, c, std::chrono::seconds(limit_seconds));
      if (ms < 0) {
        std::printf("  run %d: no next picture within %d s\n", run + 1, limit_seconds);
        ++failures;
        continue;
      }
      times.push_back(ms);
      std::printf("  run %d: %.1f ms\n", run + 1, ms);
      std::fflush(stdout);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    std::printf("  median %.1f ms, shortest %.1f ms, longest %.1f ms over %zu runs\n",
                times[times.size() / 2], times.front(), times.back(), times.size());
  }
  return failures == 0 ? 0 : 1;
}
