// The decode thread's side of the guarded SVG renderer: one orvane-svg-render process, started on
// first use next to the running executable, reused for the following documents, and killed and
// replaced after a crash, a time-out, malformed output or a cancelled load.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace orvane::decode {

// The time bound of one document: the helper's own CPU time for it (every thread of the helper
// counted), so that a document is judged by the work it takes and not by how busy the machine is.
inline constexpr std::chrono::seconds SVG_RENDER_TIMEOUT{10};
// The wall-clock bound of one document, from sending it to the last pixel received, for a helper
// that is stopped or starved of CPU time; well above SVG_RENDER_TIMEOUT.
inline constexpr std::chrono::seconds SVG_RENDER_WALL_TIMEOUT{60};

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

// The CPU time each document may take in the helper (SVG_RENDER_TIMEOUT unless changed) and its
// wall-clock bound (SVG_RENDER_WALL_TIMEOUT unless changed). Tests lower them to reach a bound in
// seconds instead of minutes.
void set_svg_document_cpu_seconds(uint32_t seconds);
void set_svg_document_wall_seconds(uint32_t seconds);

#ifndef _WIN32
// Runs the helper from `program` instead of the one beside the running executable (an empty path
// restores that); the running helper, if any, serves on until it is replaced. For tests that run
// the helper as another user, from a copy that user can reach.
void set_svg_helper_program(const std::filesystem::path& program);

// Kills the helper, if one runs, without waiting for a document in progress: for a process that
// is about to end at once (its X server gone). Takes no lock another thread may hold. (On
// Windows the helper's job ends it with the process.)
void kill_svg_renderer_now();
#endif

}  // namespace orvane::decode
