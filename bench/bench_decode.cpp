// The raster path on one 24-megapixel photo-like picture (6000 x 4000, generated once: smooth
// gradients, fine noise and hard edges), as JPEG (quality 90, 4:2:0) and PNG (also its 12 MP top
// left), against the bare library decode of the same file in the same process; and the area-average
// reduction 10000 x 5000 -> 8192 x 4096.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <spng.h>
#include <unistd.h>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "decode/job.hpp"
#include "decode/pixels/pixel_buffer.hpp"
#include "decode/sizing.hpp"
#include "jpeg_fixture.hpp"
#include "png_writer.hpp"
#include "raster_bench.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane::decode;

using orvane::bench::photo_rgb;

constexpr uint32_t WIDTH = orvane::bench::PHOTO_WIDTH;
constexpr uint32_t HEIGHT = orvane::bench::PHOTO_HEIGHT;

// The 4240 x 2832 (12 MP) top left of the picture, as bench/peer_compare's 12 MP PNG is sized.
constexpr uint32_t WIDTH_12 = 4240;
constexpr uint32_t HEIGHT_12 = 2832;

std::vector<uint8_t> top_left_12(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  out.reserve(size_t{WIDTH_12} * HEIGHT_12 * 3);
  for (uint32_t y = 0; y < HEIGHT_12; ++y) {
    const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(size_t{y} * WIDTH * 3);
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(size_t{WIDTH_12} * 3));
  }
  return out;
}

// The files, made once per run (before the benchmarks, see main) in a temp folder that is
// removed at exit.
struct Fixtures {
  fs::path folder;
  fs::path jpeg;
  fs::path png;
  fs::path png_12;
  Fixtures() {
    std::string pattern = (fs::temp_directory_path() / "orvane-bench-decode-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    jpeg = folder / "photo.jpg";
    png = folder / "photo.png";
    const std::vector<uint8_t> rgb = photo_rgb();
    orvane::bench::write_rgb_jpeg(jpeg, WIDTH, HEIGHT, rgb);
    orvane::bench::write_rgb_png(png, WIDTH, HEIGHT, rgb);
    png_12 = folder / "photo-12.png";
    orvane::bench::write_rgb_png(png_12, WIDTH_12, HEIGHT_12, top_left_12(rgb));
  }
  ~Fixtures() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Fixtures& fixtures() {
  static const Fixtures instance;
  return instance;
}

void run_path(benchmark::State& state, const fs::path& path) {
  orvane::bench::run_raster_path(state, DecodeJob{path, 1.0f, 16384}, uint64_t{WIDTH} * HEIGHT);
}

void BM_JpegPath(benchmark::State& state) { run_path(state, fixtures().jpeg); }

// The baselines' output buffer: a plain std::vector (argument 0) or the same huge-page buffer the
// decoders use (argument 1), which separates the page-fault saving from the decode itself.
std::vector<uint8_t> baseline_buffer(const benchmark::State& state, size_t bytes) {
  return state.range(0) != 0 ? allocate_pixels(bytes) : std::vector<uint8_t>(bytes);
}

void BM_JpegLibjpegTurboAlone(benchmark::State& state) {
  const fs::path& path = fixtures().jpeg;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> pixels =
        baseline_buffer(state, size_t{info.output_width} * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.data() + size_t{info.output_scanline} * info.output_width * 4;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(WIDTH * HEIGHT / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The PNG path on the 24 MP picture (argument 24) or its 12 MP top left (12).
void BM_PngPath(benchmark::State& state) {
  const bool twelve = state.range(0) == 12;
  orvane::bench::run_raster_path(
      state, DecodeJob{twelve ? fixtures().png_12 : fixtures().png, 1.0f, 16384},
      twelve ? uint64_t{WIDTH_12} * HEIGHT_12 : uint64_t{WIDTH} * HEIGHT);
}

void BM_PngLibspngAlone(benchmark::State& state) {
  const fs::path& path = fixtures().png;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<uint8_t> pixels = baseline_buffer(state, size);
    spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(WIDTH * HEIGHT / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FitToMaxSide(benchmark::State& state) {
  RgbaImage source;
  source.width = 10000;
  source.height = 5000;
  source.pixels.resize(size_t{source.width} * source.height * 4);
  std::mt19937 random(3);
  for (uint8_t& v : source.pixels) v = static_cast<uint8_t>(random());
  for (auto _ : state) {
    RgbaImage input;
    state.PauseTiming();
    input = source;
    state.ResumeTiming();
    DecodedImage out = fit_to_max_side(std::move(input), 16384);
    if (out.width != 8192 || out.height != 4096) state.SkipWithError("unexpected size");
    benchmark::DoNotOptimize(out.pixels.data());
  }
  // Source megapixels reduced per second.
  state.counters["MP/s"] = benchmark::Counter(50.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_JpegPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JpegLibjpegTurboAlone)
    ->ArgName("huge_pages")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_PngPath)
    ->ArgName("megapixels")
    ->Arg(12)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_PngLibspngAlone)
    ->ArgName("huge_pages")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_FitToMaxSide)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The fixtures are made before any benchmark runs, so no case's timing (or warm-up) includes them.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fixtures();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
