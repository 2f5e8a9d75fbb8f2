/*
 * Makes repeatable test pictures: byte i is i * 37 + seed modulo 256, so with seed 5 byte 10 is
 * 375 - 256 = 119.
 */
#include "support_png.hpp"

namespace orvane::browser::testing {

std::vector<uint8_t> pattern_pixels(uint32_t width, uint32_t height, uint8_t seed) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + seed);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;  // opaque: no alpha questions
  return pixels;
}

}  // namespace orvane::browser::testing
