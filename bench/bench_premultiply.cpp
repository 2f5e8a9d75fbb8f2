// Premultiplying an 8192 x 8192 RGBA8 picture in place on upload, against copying the same bytes
// once (memcpy) as the floor of any pass over the buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "shell/premultiply.hpp"

namespace {

constexpr size_t kSide = 8192;
// 8192 * 8192 * 4 = 268,435,456 bytes (256 MiB), computed in size_t.
constexpr size_t kBytes = kSide * kSide * 4;

// Opaque photo-like content, or content with random alpha everywhere.
std::vector<uint8_t> make_picture(bool translucent) {
  std::vector<uint8_t> rgba(kBytes);
  std::mt19937 random(42);
  for (size_t i = 0; i < kBytes; i += 4) {
    // One 32-bit draw fills a whole pixel: 0x80402010 gives the bytes 0x10, 0x20, 0x40 and, if
    // translucent, alpha 0x80. The top byte is drawn either way, so with the fixed seed both
    // variants have identical colours and differ in alpha alone.
    const auto v = static_cast<uint32_t>(random());
    rgba[i] = static_cast<uint8_t>(v);
    rgba[i + 1] = static_cast<uint8_t>(v >> 8);
    rgba[i + 2] = static_cast<uint8_t>(v >> 16);
    rgba[i + 3] = translucent ? static_cast<uint8_t>(v >> 24) : 255;
  }
  return rgba;
}

void BM_CopyBaseline(benchmark::State& state) {
  const std::vector<uint8_t> source = make_picture(false);
  // The vector zero-fills its storage, so the pages are already touched before the timed copies
  // begin.
  std::vector<uint8_t> target(kBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void premultiply(benchmark::State& state, bool translucent) {
  const std::vector<uint8_t> source = make_picture(translucent);
  std::vector<uint8_t> work(kBytes);
  for (auto _ : state) {
    // Premultiplying overwrites its input, so without this untimed restore each later iteration
    // would work on colours already scaled by the one before.
    state.PauseTiming();
    std::memcpy(work.data(), source.data(), kBytes);
    state.ResumeTiming();
    orvane::shell::premultiply_alpha(work);
    benchmark::DoNotOptimize(work.data());
    // Makes the compiler treat the written pixels as observed, so it can't drop the stores.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_PremultiplyOpaque(benchmark::State& state) { premultiply(state, false); }
void BM_PremultiplyTranslucent(benchmark::State& state) { premultiply(state, true); }

BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PremultiplyOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PremultiplyTranslucent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
