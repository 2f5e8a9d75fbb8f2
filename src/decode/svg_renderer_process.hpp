// The decode thread's side of the guarded SVG renderer: one orvane-svg-render process, started on
// first use next to the running executable, reused for the following documents, and killed and
// replaced after a crash, a time-out, malformed output or a cancelled load.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace orvane::decode {

// Wall-clock bound of one document, from sending it to the last pixel received.
inline constexpr std::chrono::seconds SVG_RENDER_TIMEOUT{10};

struct SvgRaster {
  uint32_t intrinsic_width = 0;
  uint32_t intrinsic_height = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // premultiplied RGBA8; may be shorter than width * height * 4
};

// The load was cancelled while the helper worked; the helper has been stopped.
struct SvgRenderCancelled {};

using SvgRenderOutcome = std::variant<SvgRaster, Error, SvgRenderCancelled>;

// Renders one document in the helper. `cancelled` is polled while waiting. Thread-safe: callers
// are served one at a time.
SvgRenderOutcome render_svg_in_helper(std::span<const uint8_t> data, float svg_scale,
                                      uint64_t max_texture_side,
                                      const std::function<bool()>& cancelled);

// Process id of the running helper, or -1 when none runs. For tests of its lifecycle.
pid_t svg_renderer_pid();

// The CPU time each document may take in the POSIX helper (svg_wire::DOCUMENT_CPU_SECONDS unless
// changed). Tests lower it to reach the bound in seconds instead of minutes.
void set_svg_document_cpu_seconds(uint32_t seconds);

}  // namespace orvane::decode
