#include "shell/premultiply.hpp"

#include <cstring>

namespace orvane::shell {
namespace {

// Exact round(c * a / 255) for 8-bit operands without a division.
inline uint8_t mul_div_255(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 128u;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline void premultiply_pixel(uint8_t* p) {
  const uint32_t a = p[3];
  if (a == 255u) return;
  p[0] = mul_div_255(p[0], a);
  p[1] = mul_div_255(p[1], a);
  p[2] = mul_div_255(p[2], a);
}

}  // namespace

void premultiply_alpha(std::span<uint8_t> rgba) {
  uint8_t* p = rgba.data();
  const size_t pixels = rgba.size() / 4;
  size_t i = 0;
  // Photographs are mostly opaque: skip runs of four opaque pixels with two 64-bit tests.
  constexpr uint64_t alpha_mask = 0xFF000000FF000000ull;
  for (; i + 4 <= pixels; i += 4, p += 16) {
    uint64_t first = 0;
    uint64_t second = 0;
    std::memcpy(&first, p, 8);
    std::memcpy(&second, p + 8, 8);
    if ((first & second & alpha_mask) == alpha_mask) continue;
    premultiply_pixel(p);
    premultiply_pixel(p + 4);
    premultiply_pixel(p + 8);
    premultiply_pixel(p + 12);
  }
  for (; i < pixels; ++i, p += 4) premultiply_pixel(p);
}

}  // namespace orvane::shell
