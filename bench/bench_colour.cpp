// The cost of colour management on the raster path: one 24-megapixel photo-like JPEG (6000 x
// 4000, quality 90, 4:2:0) written three times with the same pixels: untagged, with an Adobe RGB
// (1998) profile, and with an sRGB profile; and the untagged one shown on a Display P3 display.
// Wall-clock time (the conversion runs in bands on several threads).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <jpeglib.h>

#include "jpeg_fixture.hpp"
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "decode/decode.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane::decode;

constexpr uint32_t WIDTH = 6000;
constexpr uint32_t HEIGHT = 4000;

std::vector<uint8_t> photo_rgb() {
  std::vector<uint8_t> rgb(size_t{WIDTH} * HEIGHT * 3);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const int noise = static_cast<int>(random() % 17) - 8;
      const bool edge = ((x / 300) + (y / 200)) % 5 == 0;
      uint8_t* p = rgb.data() + (size_t{y} * WIDTH + x) * 3;
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(x * 200 / WIDTH) + 30 + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(y * 180 / HEIGHT) + 40 + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(edge ? 220 + noise / 2 : 60 + noise, 0, 255));
    }
  }
  return rgb;
}

std::vector<uint8_t> save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<uint8_t> rgb_profile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::vector<uint8_t> bytes = save(cmsCreateRGBProfile(&d65, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

std::vector<uint8_t> adobe_rgb() {
  return rgb_profile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                     cmsBuildGamma(nullptr, 563.0 / 256.0));
}

std::vector<uint8_t> display_p3() {
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return rgb_profile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                     cmsBuildParametricToneCurve(nullptr, 4, srgb));
}

void write_jpeg(const fs::path& path, const std::vector<uint8_t>& rgb,
                const std::vector<uint8_t>& profile) {
  orvane::bench::write_rgb_jpeg(path, WIDTH, HEIGHT, rgb, 90, profile);
}

struct Fixtures {
  fs::path folder;
  fs::path untagged, adobe, srgb;
  std::shared_ptr<const std::vector<uint8_t>> p3_display;
  Fixtures() {
    std::string pattern = (fs::temp_directory_path() / "orvane-bench-colour-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    untagged = folder / "untagged.jpg";
    adobe = folder / "adobe.jpg";
    srgb = folder / "srgb.jpg";
    const std::vector<uint8_t> rgb = photo_rgb();
    write_jpeg(untagged, rgb, {});
    write_jpeg(adobe, rgb, adobe_rgb());
    write_jpeg(srgb, rgb, save(cmsCreate_sRGBProfile()));
    p3_display = std::make_shared<const std::vector<uint8_t>>(display_p3());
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

class DiscardingSink : public FrameSink {
 public:
  bool deliver(DecodedImage image) override {
    benchmark::DoNotOptimize(image.pixels.data());
    return true;
  }
  bool cancelled() const override { return false; }
};

void run_path(benchmark::State& state, const fs::path& path,
              std::shared_ptr<const std::vector<uint8_t>> display = nullptr) {
  DiscardingSink sink;
  DecodeJob job{path, 1.0f, 16384};
  job.display_profile = std::move(display);
  for (auto _ : state) {
    auto error = decode_raster(job, sink);
    if (error) state.SkipWithError(error->c_str());
  }
  state.counters["MP/s"] =
      benchmark::Counter(WIDTH * HEIGHT / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ColourJpegUntagged(benchmark::State& state) { run_path(state, fixtures().untagged); }
void BM_ColourJpegAdobeRgb(benchmark::State& state) { run_path(state, fixtures().adobe); }
void BM_ColourJpegSrgbTagged(benchmark::State& state) { run_path(state, fixtures().srgb); }
void BM_ColourJpegUntaggedOnP3Display(benchmark::State& state) {
  run_path(state, fixtures().untagged, fixtures().p3_display);
}

BENCHMARK(BM_ColourJpegUntagged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColourJpegAdobeRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColourJpegSrgbTagged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColourJpegUntaggedOnP3Display)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
