#include "shell/premultiply.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Two pixels in eight 16-bit lanes: the same rounding as mul_div_255, alpha lanes kept.
// Every intermediate fits 16 bits: 255 * 255 + 128 + 254 < 65536.
inline __m128i premultiply_two(__m128i pixels) {
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3)),
                                            _MM_SHUFFLE(3, 3, 3, 3));
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(pixels, alpha), _mm_set1_epi16(128));
  t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  return _mm_or_si128(_mm_and_si128(alpha_lanes, pixels), _mm_andnot_si128(alpha_lanes, t));
}

// Four pixels (16 bytes) in place.
inline void premultiply_four(uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = premultiply_two(_mm_unpacklo_epi8(bytes, zero));
  const __m128i high = premultiply_two(_mm_unpackhi_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(low, high));
}
#else
inline void premultiply_four(uint8_t* p) {
  premultiply_pixel(p);
  premultiply_pixel(p + 4);
  premultiply_pixel(p + 8);
  premultiply_pixel(p + 12);
}
#endif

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
    premultiply_four(p);
  }
  for (; i < pixels; ++i, p += 4) premultiply_pixel(p);
}

}  // namespace orvane::shell
