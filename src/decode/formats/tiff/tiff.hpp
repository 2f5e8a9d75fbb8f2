// TIFF through libtiff (tiff.cpp).
#pragma once

#include <cstdio>

#include "base/result.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

Result<RasterPicture> decode_tiff_file(std::FILE* file, MemoryBudget& budget);

}  // namespace orvane::decode
