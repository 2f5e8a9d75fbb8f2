// The ICO path on real icons: the directory reader alone, and the icon decoder against libspng's
// own decode of the same PNG payload (the baseline measured in the same run).
#include <benchmark/benchmark.h>
#include <spng.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "common/build_paths.hpp"
#include "common/corpus.hpp"
#include "decode/formats/dib/ico.hpp"
#include "decode/formats/dib/ico_directory.hpp"
#include "decode/formats/dib/ico_payload.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"

namespace {

namespace fs = std::filesystem;
using orvane::decode::extract_best_icon;

const fs::path ICO_DIR = orvane::test_support::corpus_dir() / "ico" / "rust-ico";

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void BM_ExtractBestIcon(benchmark::State& state) {
  const auto file = read_file(ICO_DIR / "litexl.ico");
  for (auto _ : state) {
    auto stream = extract_best_icon(file);
    benchmark::DoNotOptimize(stream);
  }
}
BENCHMARK(BM_ExtractBestIcon);

// Decodes the chosen entry's rebuilt stream: litexl.ico is a 256 x 256 PNG entry, ship.ico a
// 128 x 128 32-bit bitmap with AND mask.
void BM_DecodeIconStream(benchmark::State& state, const char* icon) {
  auto stream = extract_best_icon(read_file(ICO_DIR / icon));
  if (!stream) {
    state.SkipWithError(stream.error().c_str());
    return;
  }
  for (auto _ : state) {
    orvane::decode::MemoryBudget budget(orvane::decode::ICON_DECODE_ALLOWANCE);
    auto image = orvane::decode::decode_icon_stream(stream.value(), budget);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK_CAPTURE(BM_DecodeIconStream, png_256, "litexl.ico");
BENCHMARK_CAPTURE(BM_DecodeIconStream, bitmap_128, "ship.ico");

// Baseline: libspng decoding the same 256 x 256 payload straight to RGBA8.
void BM_SpngPayloadBaseline(benchmark::State& state) {
  auto stream = extract_best_icon(read_file(ICO_DIR / "litexl.ico"));
  if (!stream) {
    state.SkipWithError(stream.error().c_str());
    return;
  }
  const std::vector<uint8_t> payload(stream.value().begin() + 22, stream.value().end());
  std::vector<uint8_t> out;
  for (auto _ : state) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), payload.data(), payload.size());
    size_t size = 0;
    spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    out.resize(size);
    spng_decode_image(ctx.get(), out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SpngPayloadBaseline);

// The whole path from the file: stat, read, choose, decode, deliver.
class DiscardingSink final : public orvane::decode::FrameSink {
 public:
  bool deliver(orvane::decode::DecodedImage image) override {
    benchmark::DoNotOptimize(image.pixels.data());
    return true;
  }
  bool cancelled() const override { return false; }
};

void BM_DecodeIconFile(benchmark::State& state) {
  DiscardingSink sink;
  const orvane::decode::DecodeJob job{ICO_DIR / "litexl.ico", 1.0f, 16384};
  for (auto _ : state) {
    auto error = orvane::decode::decode_icon(job, sink);
    if (error) state.SkipWithError(error->c_str());
  }
}
BENCHMARK(BM_DecodeIconFile);

}  // namespace

BENCHMARK_MAIN();
