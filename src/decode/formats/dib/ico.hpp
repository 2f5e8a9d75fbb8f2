// ICO: the icon path and ICO content for the raster path (ico.cpp).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

// The icon path: the best entry of the icon directory, decoded and delivered as one frame.
std::optional<std::string> decode_icon(const DecodeJob& job, FrameSink& sink);

// ICO content in the raster path: the best entry by the icon-directory reader.
Result<RasterPicture> decode_ico_file(std::FILE* file, MemoryBudget& budget);

}  // namespace orvane::decode
