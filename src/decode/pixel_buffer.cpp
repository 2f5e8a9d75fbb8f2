#include "decode/pixel_buffer.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane::decode {

std::vector<uint8_t> reserve_pixels(size_t bytes) {
  std::vector<uint8_t> pixels;
  pixels.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t HUGE_PAGE = size_t{2} << 20;
  if (bytes >= 2 * HUGE_PAGE) {
    const auto start = reinterpret_cast<uintptr_t>(pixels.data());
    const uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
    // Advice only: where the kernel has no huge page to give, ordinary pages are used.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#endif
  return pixels;
}

std::vector<uint8_t> allocate_pixels(size_t bytes) {
  std::vector<uint8_t> pixels = reserve_pixels(bytes);
  pixels.resize(bytes);
  return pixels;
}

}  // namespace orvane::decode
