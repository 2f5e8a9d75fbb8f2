// Our DIB decoder (dib_decoder.cpp) and the BMP files it reads (bmp.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "base/result.hpp"
#include "decode/colour/colour_profile.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

Result<RasterPicture> decode_bmp_file(std::FILE* file, MemoryBudget& budget);

// File mode: the data starts at BITMAPFILEHEADER ("BM"). Icon mode: the data starts at
// BITMAPINFOHEADER; the header's height covers the colour rows and the 1-bit AND mask that follows
// them; a set mask bit makes the pixel transparent; 32-bit entries keep their alpha.
enum class DibMode { File, Icon };
Result<RgbaImage> decode_dib(std::span<const uint8_t> data, DibMode mode, MemoryBudget& budget,
                             ColourTag* colour = nullptr);

}  // namespace orvane::decode
