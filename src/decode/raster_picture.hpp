// What every format decoder of the raster path works with: the working-memory budget
// (memory_budget.hpp), the side limit, and the picture it hands back (RGBA8 in stored orientation,
// with its EXIF orientation and colour description). Not for use outside src/decode.
#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "decode/colour/colour_profile.hpp"
#include "decode/decoded_image.hpp"
#include "decode/memory_budget.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

// True when both sides are within MAX_IMAGE_SIDE (and non-zero sides are the decoder's concern).
inline bool within_side_limit(uint64_t width, uint64_t height) {
  return width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}

// A decoded picture before orientation: RGBA8 straight alpha plus the EXIF orientation (1..8; 1
// when absent, unreadable, 0 or out of range).
struct RasterPicture {
  RgbaImage image;
  uint16_t orientation = 1;
  ColourTag colour = {};  // what the samples mean; converted to the display before delivery
};

// A display copy (stored orientation, not yet turned upright) and the stored picture's size.
struct ReducedPicture {
  RasterPicture picture;
  uint32_t source_width = 0;
  uint32_t source_height = 0;
};

}  // namespace orvane::decode
