// Straight to premultiplied alpha for RGBA8 pixels, in place.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::shell {

// c' = round(c * a / 255) for the three colour channels of every pixel; alpha stays.
void premultiply_alpha(std::span<uint8_t> rgba);

}  // namespace orvane::shell
