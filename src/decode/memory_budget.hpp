// The working-memory budget of one decode, which every decoder and the colour steps charge.
#pragma once

#include <cstdint>

#include "decode/decoded_image.hpp"

namespace orvane::decode {

// Counts a decoder's working memory (buffers besides the final RGBA8 picture) against the
// allowance. Not thread-safe: one decode at a time.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit = DECODE_MEMORY_LIMIT) : limit_(limit) {}
  // Charges bytes; false (nothing charged) when that would pass the limit.
  [[nodiscard]] bool reserve(uint64_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
  }
  void release(uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }
  uint64_t used() const { return used_; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

}  // namespace orvane::decode
