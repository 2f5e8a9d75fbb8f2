// PNG through libspng (png.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "base/result.hpp"
#include "decode/colour/colour_profile.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

Result<RasterPicture> decode_png_file(std::FILE* file, MemoryBudget& budget);

// PNG from memory (ICO payloads): every colour type and depth, to RGBA8; its colour description
// into *colour when given.
Result<RgbaImage> decode_png_memory(std::span<const uint8_t> data, MemoryBudget& budget,
                                    ColourTag* colour = nullptr);

}  // namespace orvane::decode
