// Start-up to the first picture of a real window: starts a program (the Linux viewer, or the
// Windows one through wine), waits for its "Orvane" window and polls the window's centre pixel
// until it shows the test picture's colour, then closes the window. Prints the milliseconds from
// start to that pixel. Needs DISPLAY (an Xvfb of its own is best).
//   orvane-first-picture RUNS PROGRAM [ARGS...]   (the last argument is the picture)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support_x11.hpp"

using namespace orvane::e2e;

namespace {

bool is_red(Rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: orvane-first-picture RUNS PROGRAM [ARGS...] (a red picture)\n", stderr);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  ProgramOptions options;
  for (int i = 3; i < argc; ++i) options.args.emplace_back(argv[i]);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    X11Session x;
    if (!x.ok()) return 1;
    const auto start = std::chrono::steady_clock::now();
    Program program(argv[2], options);
    const auto window = x.find_window_by_title("Orvane", std::chrono::seconds(60));
    if (!window) {
      std::printf("run %d: no window\n", run + 1);
      continue;
    }
    double ms = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      const Screenshot shot = x.screenshot(*window);
      if (shot.width > 0 && is_red(shot.at(shot.width / 2, shot.height / 2))) {
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    x.close_window(*window);
    if (!program.wait_exit(std::chrono::seconds(20))) program.kill_now();
    if (ms < 0) {
      std::printf("run %d: the picture never showed\n", run + 1);
      continue;
    }
    times.push_back(ms);
    std::printf("run %d: %.0f ms\n", run + 1, ms);
  }
  if (times.empty()) return 1;
  std::sort(times.begin(), times.end());
  std::printf("median %.0f ms, min %.0f ms, max %.0f ms over %zu runs\n", times[times.size() / 2],
              times.front(), times.back(), times.size());
  return 0;
}
