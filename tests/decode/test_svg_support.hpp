// Shared pieces of the SVG tests: a sink that keeps what it is given, temporary fixture files and
// a call of the real SVG path.
#pragma once

#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/temp_folder.hpp"
#include "decode/formats/svg/svg.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/job.hpp"
#include "decode/recording_sink.hpp"
#include "decode/texts.hpp"

namespace orvane::decode::testing {

using CollectingSink = RecordingSink;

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

#ifndef _WIN32
// User plus system CPU seconds of this process's children that have ended and been reaped.
inline double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
#endif

// Pixel (x, y) of a delivered frame as R, G, B, A.
struct Rgba {
  int r, g, b, a;
};
inline Rgba pixel_at(const DecodedImage& image, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * image.width + x) * 4;
  return Rgba{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// A 16 x 16 drawing any renderer draws at once.
inline const std::string SMALL_SVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
    R"(<rect width="8" height="8" fill="teal"/></svg>)";

// Renders SMALL_SVG through the helper, expecting one frame; the helper's process id after it.
inline pid_t render_small(const TempDir& dir) {
  const auto outcome = rasterize(dir.write("small.svg", SMALL_SVG));
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.frames.size(), 1u);
  return svg_renderer_pid();
}

// What a document gives when its helper dies under it: the crash text and no frame.
inline void expect_crash_outcome(const SvgOutcome& crashed) {
  ASSERT_TRUE(crashed.error);
  EXPECT_EQ(*crashed.error, svg_text::RENDERER_CRASHED);
  EXPECT_TRUE(crashed.frames.empty());
}

// The next document is rendered by a new helper, not by `before`.
inline void expect_a_fresh_helper(const TempDir& dir, pid_t before) {
  const pid_t after = render_small(dir);
  EXPECT_GT(after, 0);
  EXPECT_NE(after, before);
}

// A turbulence filter with an absurd octave count keeps librsvg 2.54 busy for minutes.
inline std::string endless_svg() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
         R"(<filter id="a"><feTurbulence numOctaves="33333333333"/></filter>)"
         R"svg(<rect width="100" height="100" filter="url(#a)"/></svg>)svg";
}

}  // namespace orvane::decode::testing
