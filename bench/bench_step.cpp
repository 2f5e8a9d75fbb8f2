// From pressing Right to the next 24-megapixel JPEG on screen, against decoding the same file
// alone with libjpeg-turbo in the same run. The viewer runs headless (no window, textures kept in
// memory) with its real scan and decode threads, so the figure covers key handling, the load
// scheduling, the decode thread, the channel, the texture intake and the frames in between.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/decode.hpp"
#include "decode/job.hpp"
#include "jpeg_fixture.hpp"
#include "main/viewer_app.hpp"
#include "shell/headless.hpp"

namespace {

constexpr uint32_t WIDTH = 6000;
constexpr uint32_t HEIGHT = 4000;  // 24 megapixels

// A photo-like test picture: smooth gradients with mild noise, quality 90, 4:2:0.
void write_jpeg(const std::filesystem::path& path, unsigned seed) {
  std::minstd_rand noise(seed);
  std::vector<uint8_t> rgb(size_t{WIDTH} * HEIGHT * 3);
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    uint8_t* row = rgb.data() + size_t{y} * WIDTH * 3;
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const auto n = static_cast<int>(noise() % 16);
      row[x * 3 + 0] = static_cast<uint8_t>((x * 255 / WIDTH + n + seed * 40) % 256);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / HEIGHT + n) % 256);
      row[x * 3 + 2] = static_cast<uint8_t>(((x + y) * 255 / (WIDTH + HEIGHT) + n) % 256);
    }
  }
  orvane::bench::write_rgb_jpeg(path, WIDTH, HEIGHT, rgb);
}

struct Pictures {
  std::filesystem::path folder;
  Pictures() {
    folder = std::filesystem::temp_directory_path() /
             ("orvane-bench-step-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    write_jpeg(folder / "a.jpg", 0);
    write_jpeg(folder / "b.jpg", 1);
  }
  ~Pictures() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Pictures& pictures() {
  static Pictures instance;
  return instance;
}

// libjpeg-turbo alone. Argument 0: one output buffer reused by every iteration (already faulted
// in, the lower bound); 1: a new buffer per decode, as any viewer needs for a new picture.
void BM_DecodeAloneLibjpegTurbo(benchmark::State& state) {
  const auto path = pictures().folder / "b.jpg";
  const bool fresh_buffer = state.range(0) == 1;
  std::vector<uint8_t> pixels(size_t{WIDTH} * HEIGHT * 4);
  for (auto _ : state) {
    if (fresh_buffer) pixels = std::vector<uint8_t>(size_t{WIDTH} * HEIGHT * 4);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW rows[1] = {pixels.data() + size_t{info.output_scanline} * WIDTH * 4};
      jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_DecodeAloneLibjpegTurbo)
    ->ArgName("fresh_buffer")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The viewer's own decode step on the same file, frames dropped: the share of the decoding layer.
class DroppingSink : public orvane::decode::FrameSink {
 public:
  bool deliver(orvane::decode::DecodedImage image) override {
    benchmark::DoNotOptimize(image.pixels.data());
    return true;
  }
  bool cancelled() const override { return false; }
};

void BM_DecodePictureViewerPath(benchmark::State& state) {
  orvane::decode::DecodeJob job;
  job.path = pictures().folder / "b.jpg";
  job.max_texture_side = 16384;
  for (auto _ : state) {
    DroppingSink sink;
    if (auto error = orvane::decode::decode_picture(job, sink)) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
}
BENCHMARK(BM_DecodePictureViewerPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// Press Right, then draw frames (sleeping until repaint requests, like the real loop) until the
// other picture's first frame is the texture on screen.
void BM_RightToNextPictureOnScreen(benchmark::State& state) {
  orvane::app::ViewerApp* viewer = nullptr;
  orvane::shell::HeadlessShell shell(
      [&](orvane::shell::CreationContext& creation) -> std::unique_ptr<orvane::shell::App> {
        auto app = orvane::app::ViewerApp::create(creation, pictures().folder / "a.jpg");
        viewer = app.get();
        return app;
      });
  const auto on_screen = [&] {
    return viewer->texture.has_value() || viewer->error_text.has_value();
  };
  if (!shell.run_until(on_screen, std::chrono::seconds(30)) || viewer->error_text) {
    state.SkipWithError("the first picture did not load");
    return;
  }
  orvane::shell::ScriptedFrame right;
  orvane::shell::KeyPress key;
  key.key = orvane::shell::Key::Right;
  right.key_presses = {key};
  for (auto _ : state) {
    shell.frame(right);
    if (!shell.run_until(on_screen, std::chrono::seconds(30)) || viewer->error_text) {
      state.SkipWithError("the next picture did not load");
      return;
    }
  }
}
BENCHMARK(BM_RightToNextPictureOnScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
