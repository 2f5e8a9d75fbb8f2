// What the raster-path benchmarks share: the 24-megapixel photo-like picture they write as their
// fixtures, and runs of the real raster path that discard what it delivers.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "decode/job.hpp"
#include "decode/raster.hpp"

namespace orvane::bench {

inline constexpr uint32_t PHOTO_WIDTH = 6000;
inline constexpr uint32_t PHOTO_HEIGHT = 4000;

// PHOTO_WIDTH x PHOTO_HEIGHT RGB, the same every run: smooth gradients, fine noise and hard edges.
inline std::vector<uint8_t> photo_rgb() {
  std::vector<uint8_t> rgb(size_t{PHOTO_WIDTH} * PHOTO_HEIGHT * 3);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < PHOTO_HEIGHT; ++y) {
    for (uint32_t x = 0; x < PHOTO_WIDTH; ++x) {
      const int noise = static_cast<int>(random() % 17) - 8;
      const bool edge = ((x / 300) + (y / 200)) % 5 == 0;
      uint8_t* p = rgb.data() + (size_t{y} * PHOTO_WIDTH + x) * 3;
      const int r = static_cast<int>(x * 200 / PHOTO_WIDTH) + 30 + noise;
      const int g = static_cast<int>(y * 180 / PHOTO_HEIGHT) + 40 + noise;
      const int b = edge ? 220 + noise / 2 : 60 + noise;
      p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    }
  }
  return rgb;
}

class DiscardingSink : public decode::FrameSink {
 public:
  bool deliver(decode::DecodedImage image) override {
    benchmark::DoNotOptimize(image.pixels.data());
    return true;
  }
  bool cancelled() const override { return false; }
};

// The raster path on the job's file once an iteration; megapixels per second of a picture of
// `pixels` pixels as the counter "MP/s".
inline void run_raster_path(benchmark::State& state, const decode::DecodeJob& job,
                            uint64_t pixels) {
  DiscardingSink sink;
  for (auto _ : state) {
    auto error = decode::decode_raster(job, sink);
    if (error) state.SkipWithError(error->c_str());
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace orvane::bench
