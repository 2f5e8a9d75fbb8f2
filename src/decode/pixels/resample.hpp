// The area-average reduction (resample.cpp).
#pragma once

#include <cstdint>

#include "decode/decoded_image.hpp"

namespace orvane::decode {

// Exact area-average reduction of an RGBA8 picture (box filter with fractional edge weights).
RgbaImage resample_area(const RgbaImage& image, uint32_t new_width, uint32_t new_height);

}  // namespace orvane::decode
