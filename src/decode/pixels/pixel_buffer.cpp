/*
 * Makes pixel buffers, either zero-filled or merely reserved.
 */
#include "decode/pixels/pixel_buffer.hpp"

namespace orvane::decode {

std::vector<uint8_t> reserve_pixels(size_t bytes) {
  std::vector<uint8_t> pixels;
  pixels.reserve(bytes);
  // Moved or elided, since a copy could drop the reserved capacity.
  return pixels;
}

std::vector<uint8_t> allocate_pixels(size_t bytes) { return std::vector<uint8_t>(bytes); }

}  // namespace orvane::decode
