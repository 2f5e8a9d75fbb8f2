// How long the window holds still while a large picture lands: the viewer's real window on a
// private Xvfb answers zoom keys (Minus and Plus in turn, a key as soon as the previous one showed)
// while an 8000 x 8000 JPEG arrives and goes to the GPU, and again once everything has settled.
// A key's response time is from its XTest press to the first screenshot that differs from the one
// before it.
//
//   orvane-landing-stall [--viewer PATH] [--rounds N] [--side N]
//
// Prints the response times of both phases (median, 90th percentile, longest) in milliseconds.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace e2e = orvane::e2e;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A photo-like picture (gradients and mild noise), quality 90, 4:2:0.
void write_jpeg(const std::filesystem::path& path, uint32_t side) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror("fopen");
    std::exit(1);
  }
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = side;
  info.image_height = side;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{side} * 3);
  std::minstd_rand noise(7);
  while (info.next_scanline < side) {
    const uint32_t y = info.next_scanline;
    for (uint32_t x = 0; x < side; ++x) {
      const auto n = static_cast<int>(noise() % 16);
      row[x * 3] = static_cast<uint8_t>((x * 255 / side + n) & 255);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / side + n) & 255);
      row[x * 3 + 2] = static_cast<uint8_t>(((x + y) * 127 / side + n) & 255);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

class Viewer : public e2e::ViewerProcess {
 public:
  Viewer(const std::filesystem::path& executable, std::vector<std::string> args)
      : ViewerProcess(executable, std::move(args)) {}
  void key(unsigned long keysym) {
    session_->focus(window_);
    session_->key_tap(keysym);
  }
};

// Presses the key and returns the milliseconds until the window's pixels change (or -1 after 5 s).
double response(Viewer& viewer, unsigned long keysym) {
  const e2e::Screenshot before = viewer.shot();
  const auto pressed = Clock::now();
  viewer.key(keysym);
  while (ms_since(pressed) < 5000) {
    if (viewer.shot().pixels != before.pixels) return ms_since(pressed);
  }
  return -1;
}

struct Summary {
  double median = 0, p90 = 0, longest = 0;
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
  s.longest = values.back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path executable = std::filesystem::path(ORVANE_BIN_DIR) / "orvane";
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
  write_jpeg(folder.path() / "b.jpg", side);

  std::vector<double> landing;
  std::vector<double> settled;
  for (int round = 0; round < rounds; ++round) {
    Viewer viewer(executable, {(folder.path() / "a.png").string()});
    if (!viewer.ok()) {
      std::fprintf(stderr, "no viewer window\n");
      return 1;
    }
    std::this_thread::sleep_for(1500ms);
    // Right, then the next picture's first look on screen (the window's centre turns from the
    // loading text's background to the picture); its full resolution is decoded and uploaded in
    // the seconds that follow.
    viewer.key(XK_Right);
    const auto stepped = Clock::now();
    const e2e::Rgba background = viewer.shot().at(5, 380);
    while (ms_since(stepped) < 10000) {
      const e2e::Screenshot s = viewer.shot();
      const e2e::Rgba centre = s.at(s.width / 2, s.height / 2);
      if (!(centre == background) && centre.r != 200) break;
    }
    const auto landed = Clock::now();
    bool minus = true;
    while (ms_since(landed) < 3000) {
      landing.push_back(response(viewer, minus ? XK_minus : XK_plus));
      minus = !minus;
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(3000ms);
    for (int i = 0; i < 20; ++i) {
      settled.push_back(response(viewer, minus ? XK_minus : XK_plus));
      minus = !minus;
      std::this_thread::sleep_for(20ms);
    }
  }
  const Summary a = summarise(landing);
  const Summary b = summarise(settled);
  std::printf("| phase | keys | median | 90th percentile | longest |\n|---|---|---|---|---|\n");
  std::printf("| during the landing (3 s after the first look) | %zu | %.0f ms | %.0f ms | %.0f ms |\n",
              a.count, a.median, a.p90, a.longest);
  std::printf("| settled | %zu | %.0f ms | %.0f ms | %.0f ms |\n", b.count, b.median, b.p90,
              b.longest);
  return 0;
}
