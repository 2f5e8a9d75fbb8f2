// JPEG through libjpeg-turbo (jpeg.cpp).
#pragma once

#include <cstdio>
#include <optional>

#include "base/result.hpp"
#include "decode/raster_picture.hpp"
#include "decode/sizing.hpp"

namespace orvane::decode {

Result<RasterPicture> decode_jpeg_file(std::FILE* file, MemoryBudget& budget);

// JPEG straight to a display copy for the target: libjpeg's DCT scaling to the smallest M/8 that
// still covers the copy's size, then the area-average reduction to exactly that size. Absent when
// the picture is not larger than the target.
Result<std::optional<ReducedPicture>> decode_jpeg_display_copy(std::FILE* file,
                                                               MemoryBudget& budget,
                                                               const DisplayTarget& target);

}  // namespace orvane::decode
