// The SVG path (svg.cpp): the document rendered by the guarded helper program.
#pragma once

#include <optional>
#include <string>

#include "decode/job.hpp"

namespace orvane::decode {

std::optional<std::string> rasterize_svg(const DecodeJob& job, FrameSink& sink);

}  // namespace orvane::decode
