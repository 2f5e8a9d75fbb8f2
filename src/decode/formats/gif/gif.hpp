// GIF: the animated GIF path and the first frame for the raster path (gif.cpp).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

// The animated GIF path: every composed frame delivered as it comes, pass after pass as the loop
// count says.
std::optional<std::string> stream_gif(const DecodeJob& job, FrameSink& sink);

// GIF content in the raster path: the first frame composed on the canvas.
Result<RasterPicture> decode_gif_first_frame(std::FILE* file, MemoryBudget& budget);

}  // namespace orvane::decode
