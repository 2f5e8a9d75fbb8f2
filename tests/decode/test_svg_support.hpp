// Shared pieces of the SVG tests: a sink that keeps what it is given, temporary fixture files and
// a call of the real SVG path.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_folder.hpp"
#include "decode/decode.hpp"

namespace orvane::decode::testing {

class CollectingSink : public FrameSink {
 public:
  bool deliver(DecodedImage image) override {
    frames.push_back(std::move(image));
    return true;
  }
  bool cancelled() const override { return cancel.load(); }

  std::vector<DecodedImage> frames;
  std::atomic<bool> cancel{false};
};


// A folder of its own under the system's temporary folder, removed with everything in it.
using TempDir = test_support::TempFolder;

struct SvgOutcome {
  std::optional<std::string> error;
  std::vector<DecodedImage> frames;
};

inline SvgOutcome rasterize(const std::filesystem::path& path, float scale = 1.0f,
                            uint64_t max_side = 16384) {
  CollectingSink sink;
  SvgOutcome outcome;
  outcome.error = rasterize_svg(DecodeJob{path, scale, max_side}, sink);
  outcome.frames = std::move(sink.frames);
  return outcome;
}

// Pixel (x, y) of a delivered frame as R, G, B, A.
struct Rgba {
  int r, g, b, a;
};
inline Rgba pixel_at(const DecodedImage& image, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * image.width + x) * 4;
  return Rgba{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

}  // namespace orvane::decode::testing
