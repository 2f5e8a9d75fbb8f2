// Turning a picture upright by its EXIF orientation (orientation.cpp).
#pragma once

#include <cstdint>

#include "decode/decoded_image.hpp"

namespace orvane::decode {

// Applies an EXIF orientation (1..8) to a picture; 90/270 rotations swap the sides.
RgbaImage apply_orientation(RgbaImage image, uint16_t orientation);

}  // namespace orvane::decode
