// WebP through libwebp (webp.cpp).
#pragma once

#include <cstdio>
#include <optional>

#include "base/result.hpp"
#include "decode/raster_picture.hpp"
#include "decode/sizing.hpp"

namespace orvane::decode {

Result<RasterPicture> decode_webp_file(std::FILE* file, MemoryBudget& budget);
// Whether a WebP file's header says it is a still picture (not an animation); position restored.
bool webp_still_picture(std::FILE* file);
// A WebP still picture straight to a display copy for the target, reduced by libwebp as it
// decodes. Absent when the picture is not larger than the target. Animations (whose first frame
// is composed on a canvas) are refused.
Result<std::optional<ReducedPicture>> decode_webp_display_copy(std::FILE* file,
                                                               MemoryBudget& budget,
                                                               const DisplayTarget& target);

}  // namespace orvane::decode
