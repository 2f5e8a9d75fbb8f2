// The cost of colour management on the raster path: one 24-megapixel photo-like JPEG (6000 x
// 4000, quality 90, 4:2:0) written three times with the same pixels: untagged, with an Adobe RGB
// (1998) profile, and with an sRGB profile; and the untagged one shown on a Display P3 display.
// Wall-clock time (the conversion runs in bands on several threads).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "decode/colour_fixtures.hpp"
#include "decode/job.hpp"
#include "jpeg_fixture.hpp"
#include "raster_bench.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane::decode;
namespace ct = orvane::decode::colour_testing;

constexpr uint32_t WIDTH = orvane::bench::PHOTO_WIDTH;
constexpr uint32_t HEIGHT = orvane::bench::PHOTO_HEIGHT;

// Fixes the quality at 90 for the three files, so they differ only in the profile; an empty
// `profile` is how the untagged file is asked for.
void write_jpeg(const fs::path& path, const std::vector<uint8_t>& rgb,
                const std::vector<uint8_t>& profile) {
  orvane::bench::write_rgb_jpeg(path, WIDTH, HEIGHT, rgb, 90, profile);
}

// Owns a temp folder of its own: the constructor writes the three JPEGs into it and the destructor
// removes it with everything inside.
struct Fixtures {
  fs::path folder;
  fs::path untagged, adobe, srgb;
  std::shared_ptr<const std::vector<uint8_t>> p3_display;
  Fixtures() {
    // mkdtemp overwrites the XXXXXX in place with a unique suffix, so the string must be writable
    // and `folder` is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvane-bench-colour-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    untagged = folder / "untagged.jpg";
    adobe = folder / "adobe.jpg";
    srgb = folder / "srgb.jpg";
    const std::vector<uint8_t> rgb = orvane::bench::photo_rgb();
    write_jpeg(untagged, rgb, {});
    write_jpeg(adobe, rgb, ct::profile_of(ct::Space::AdobeRgb));
    write_jpeg(srgb, rgb, ct::srgb_profile_bytes());
    p3_display = std::make_shared<const std::vector<uint8_t>>(ct::profile_of(ct::Space::DisplayP3));
  }
  ~Fixtures() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Built on the first call, so the first benchmark to run pays for writing the files, before it
// enters run_path; later ones reuse them until program exit.
const Fixtures& fixtures() {
  static const Fixtures instance;
  return instance;
}

// With the default null `display` the job carries no display profile.
void run_path(benchmark::State& state, const fs::path& path,
              std::shared_ptr<const std::vector<uint8_t>> display = nullptr) {
  DecodeJob job{path, 1.0f, 16384};
  job.display_profile = std::move(display);
  orvane::bench::run_raster_path(state, job, uint64_t{WIDTH} * HEIGHT);
}

void BM_ColourJpegUntagged(benchmark::State& state) { run_path(state, fixtures().untagged); }
void BM_ColourJpegAdobeRgb(benchmark::State& state) { run_path(state, fixtures().adobe); }
void BM_ColourJpegSrgbTagged(benchmark::State& state) { run_path(state, fixtures().srgb); }
// Reads the same file as BM_ColourJpegUntagged, so the gap between the two is the cost of the
// display profile.
void BM_ColourJpegUntaggedOnP3Display(benchmark::State& state) {
  run_path(state, fixtures().untagged, fixtures().p3_display);
}

// Without UseRealTime the library would go by the main thread's CPU time, which misses work done
// on other threads.
BENCHMARK(BM_ColourJpegUntagged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColourJpegAdobeRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColourJpegSrgbTagged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ColourJpegUntaggedOnP3Display)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
