// How long the window holds still while a large picture lands: in the viewer's real window on a
// private Xvfb the pointer goes on and off a toolbar button (the next move as soon as the previous
// one showed its hover highlight) for the 4 s after Right to an 8000 x 8000 JPEG, again once
// everything has settled, and for the 4 s after Right from that picture to another one of the same
// size (the first picture's textures go while the second lands). A move's response time is from
// the XTest motion to the first read-back of the button's pixels that differs from the one before
// it; only the button is read (a small XGetImage, every 0.2 ms), so the measure adds well under a
// millisecond, where a screenshot of the whole window took 10-20 ms on a busy machine.
//
//   orvane-landing-stall [--viewer PATH] [--rounds N] [--side N]
//
// Prints the response times of the three phases (median, 90th and 99th percentile, longest) in
// milliseconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/build_paths.hpp"
#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"
#include "jpeg_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace e2e = orvane::e2e;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A photo-like picture (gradients and mild noise), quality 90, 4:2:0, made a row at a time.
void write_jpeg(const std::filesystem::path& path, uint32_t side, unsigned seed) {
  std::vector<uint8_t> row(size_t{side} * 3);
  std::minstd_rand noise(seed);
  const auto row_at = [&](uint32_t y) -> const uint8_t* {
    for (uint32_t x = 0; x < side; ++x) {
      const auto n = static_cast<int>(noise() % 16);
      row[x * 3] = static_cast<uint8_t>((x * 255 / side + n) & 255);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / side + n) & 255);
      row[x * 3 + 2] = static_cast<uint8_t>(((x + y) * 127 / side + n) & 255);
    }
    return row.data();
  };
  try {
    orvane::bench::write_jpeg_rows(path, side, side, row_at, 90);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(1);
  }
}

class Viewer : public e2e::ViewerProcess {
 public:
  Viewer(const std::filesystem::path& executable, std::vector<std::string> args)
      : ViewerProcess(executable, std::move(args)) {}
  void key(unsigned long keysym) {
    session_->focus(window_);
    session_->key_tap(keysym);
  }
  void point(int x, int y) { session_->move_pointer(window_, x, y); }
  // The raw pixels of a small rectangle of the window (the server's own format).
  std::vector<char> region(int x, int y, int width, int height) {
    std::vector<char> bytes;
    XImage* image = XGetImage(session_->display(), window_, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return bytes;
    bytes.assign(image->data, image->data + size_t(image->bytes_per_line) * size_t(height));
    XDestroyImage(image);
    return bytes;
  }
};

// Inside the first toolbar button, away from its label's edges: its background takes the hover
// colour.
constexpr int BUTTON_X = 16, BUTTON_Y = 14, BUTTON_W = 28, BUTTON_H = 16;

// Moves the pointer onto the first toolbar button or off it to the toolbar's empty right end and
// returns the milliseconds until the button's hover colour shows (or -1 after 5 s). The hover
// highlight is drawn in every state of the window, loading included.
double hover_response(Viewer& viewer, bool onto, int window_width) {
  const std::vector<char> before = viewer.region(BUTTON_X, BUTTON_Y, BUTTON_W, BUTTON_H);
  const auto moved = Clock::now();
  if (onto) {
    viewer.point(30, 22);
  } else {
    viewer.point(window_width - 8, 22);
  }
  while (ms_since(moved) < 5000) {
    if (viewer.region(BUTTON_X, BUTTON_Y, BUTTON_W, BUTTON_H) != before) return ms_since(moved);
    std::this_thread::sleep_for(200us);
  }
  return -1;
}

struct Summary {
  double median = 0, p90 = 0, p99 = 0, longest = 0;
  size_t count = 0;
};
Summary summarise(std::vector<double> values) {
  Summary s;
  values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.count = values.size();
  s.median = values[values.size() / 2];
  s.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
  s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  s.longest = values.back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path executable = orvane::test_support::bin_dir() / "orvane";
  int rounds = 3;
  uint32_t side = 8000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--viewer") executable = argv[i + 1];
    if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (option == "--side") side = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  orvane::test_support::TempFolder folder;
  std::vector<uint8_t> small(64 * 64 * 4, 200);
  orvane::test_support::write_png(folder.path() / "a.png", 64, 64, small);
  write_jpeg(folder.path() / "b.jpg", side, 7);
  write_jpeg(folder.path() / "c.jpg", side, 11);

  std::vector<double> landing;
  std::vector<double> settled;
  std::vector<double> replacing;
  for (int round = 0; round < rounds; ++round) {
    Viewer viewer(executable, {(folder.path() / "a.png").string()});
    if (!viewer.ok()) {
      std::fprintf(stderr, "no viewer window\n");
      return 1;
    }
    std::this_thread::sleep_for(1500ms);
    const int width = viewer.shot().width;
    viewer.point(width - 8, 22);
    std::this_thread::sleep_for(300ms);
    bool onto = true;
    // Right, then the pointer on and off a toolbar button for 4 s: the decode, the first look,
    // the full picture's decode and its way to the GPU (and, from a large picture, the release
    // of its textures) all fall into that time.
    auto step_and_measure = [&](std::vector<double>& into) {
      viewer.key(XK_Right);
      const auto stepped = Clock::now();
      while (ms_since(stepped) < 4000) {
        into.push_back(hover_response(viewer, onto, width));
        onto = !onto;
        std::this_thread::sleep_for(20ms);
      }
    };
    step_and_measure(landing);
    std::this_thread::sleep_for(3000ms);
    for (int i = 0; i < 20; ++i) {
      settled.push_back(hover_response(viewer, onto, width));
      onto = !onto;
      std::this_thread::sleep_for(20ms);
    }
    step_and_measure(replacing);
  }
  const Summary a = summarise(landing);
  const Summary b = summarise(settled);
  const Summary c = summarise(replacing);
  std::printf(
      "| phase | moves | median | 90th percentile | 99th percentile | longest |\n"
      "|---|---|---|---|---|---|\n");
  const auto row = [](const char* phase, const Summary& s) {
    std::printf("| %s | %zu | %.1f ms | %.1f ms | %.1f ms | %.1f ms |\n", phase, s.count, s.median,
                s.p90, s.p99, s.longest);
  };
  row("the 4 s after Right (decode, first look, upload)", a);
  row("settled", b);
  row("the 4 s after Right from a large picture", c);
  return 0;
}
