// The cost of rendering SVG in the guarded helper process against rendering with librsvg in this
// process: the same document, scale and alpha conversion on both sides, the helper already running.
// Documents: the application icon (512 x 512, gradients and shapes) and GNOME's "cool" illustration
// from librsvg's test files rendered at 4x (2120 x 2536).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "common/build_paths.hpp"
#include "common/corpus.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/formats/svg/svg_size.hpp"
#include "svg_render/render_document.hpp"

namespace {

using namespace orvane;

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

struct Document {
  const char* name;
  std::filesystem::path path;
  float scale;
};

const Document ICON{"icon", test_support::source_dir() / "assets" / "icon.svg", 1.0f};
const Document ILLUSTRATION{"illustration",
                            test_support::corpus_path("svg/librsvg/loading/gnome-cool.svg"), 4.0f};
constexpr uint64_t MAX_SIDE = 16384;

void render_in_process(benchmark::State& state, const Document& document) {
  svg_render::silence_library_logging();
  const std::vector<uint8_t> data = read_file(document.path);
  for (auto _ : state) {
    auto rendered = svg_render::render_svg_document(data, document.scale, MAX_SIDE);
    if (!rendered) {
      state.SkipWithError(rendered.error().c_str());
      return;
    }
    decode::unpremultiply(rendered->rgba);
    benchmark::DoNotOptimize(rendered->rgba.data());
    state.counters["pixels"] = double(rendered->width) * rendered->height;
  }
}

void render_guarded(benchmark::State& state, const Document& document) {
  const std::vector<uint8_t> data = read_file(document.path);
  const auto never = [] { return false; };
  // Start the helper (and let it load its fonts) outside the measurement.
  (void)decode::render_svg_in_helper(data, document.scale, MAX_SIDE, never);
  for (auto _ : state) {
    auto outcome = decode::render_svg_in_helper(data, document.scale, MAX_SIDE, never);
    auto* raster = std::get_if<decode::SvgRaster>(&outcome);
    if (raster == nullptr) {
      state.SkipWithError("the helper did not render the document");
      return;
    }
    decode::unpremultiply(raster->rgba);
    benchmark::DoNotOptimize(raster->rgba.data());
    state.counters["pixels"] = double(raster->width) * raster->height;
  }
}

BENCHMARK_CAPTURE(render_in_process, icon, ICON)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_guarded, icon, ICON)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_in_process, illustration, ILLUSTRATION)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(render_guarded, illustration, ILLUSTRATION)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
