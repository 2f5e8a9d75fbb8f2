#include "shell/strip_pacer.hpp"

#include <algorithm>
#include <cstdint>

namespace orvane::shell {

size_t StripPacer::strip_bytes() const {
  if (bytes_per_us_ <= 0.0) return FIRST_STRIP_BYTES;
  const double fitting = bytes_per_us_ * static_cast<double>(budget_.count());
  if (!(fitting < static_cast<double>(MAX_STRIP_BYTES))) return MAX_STRIP_BYTES;
  return std::max(MIN_STRIP_BYTES, static_cast<size_t>(fitting));
}

void StripPacer::took(size_t bytes, std::chrono::microseconds time) {
  if (bytes < MIN_STRIP_BYTES) return;
  const double measured =
      static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(time.count(), 1));
  // Halfway towards the latest figure, so that one strip slowed by another process on the core
  // does not swing the size.
  bytes_per_us_ = bytes_per_us_ <= 0.0 ? measured : (bytes_per_us_ + measured) / 2.0;
}

bool StripPacer::room_for_another(std::chrono::microseconds spent) const {
  if (bytes_per_us_ <= 0.0) return false;
  const double expected = static_cast<double>(strip_bytes()) / bytes_per_us_;
  return static_cast<double>(spent.count()) + expected <= static_cast<double>(budget_.count());
}

}  // namespace orvane::shell
