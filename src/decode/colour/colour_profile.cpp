/*
 * Gathers the numbered parts of a split ICC profile into one buffer. The caller announces each
 * segment to begin_segment, writes its bytes at the returned pointer, and calls assemble after the
 * last. The first failure sets broken_, after which both yield nothing.
 */
#include "decode/colour/colour_profile.hpp"

#include <cstring>
#include <new>

#include "decode/memory_budget.hpp"

namespace orvane::decode {

IccSegments::~IccSegments() { budget_.release(charged_); }

bool IccSegments::is_icc_signature(std::span<const uint8_t> first_bytes) {
  return first_bytes.size() >= SIGNATURE_LENGTH &&
         std::memcmp(first_bytes.data(), "ICC_PROFILE\0", SIGNATURE_LENGTH) == 0;
}

void IccSegments::give_up() noexcept {
  broken_ = true;
  segments_.clear();
  segments_.shrink_to_fit();
  budget_.release(charged_);
  // Zeroed so that the destructor does not release the same bytes again.
  charged_ = 0;
}

uint8_t* IccSegments::begin_segment(unsigned sequence, unsigned count, size_t length) noexcept {
  if (broken_) return nullptr;
  // ICC.1 annex B: sequence numbers start at 1; every segment repeats the same count.
  if (count == 0 || sequence == 0 || sequence > count || (count_ != 0 && count != count_)) {
    give_up();
    return nullptr;
  }
  try {
    if (count_ == 0) {
      count_ = count;
      segments_.resize(count);
      seen_.assign(count, false);
    }
    if (seen_[sequence - 1]) {
      give_up();
      return nullptr;
    }
    seen_[sequence - 1] = true;
    if (!budget_.reserve(length)) {
      give_up();
      return nullptr;
    }
    // Counted before the resize, so give_up returns the reservation if that allocation throws.
    charged_ += length;
    segments_[sequence - 1].resize(length);
    // The outer vector is sized only once, so earlier pointers hold until give_up or assemble
    // frees the segments.
    return segments_[sequence - 1].data();
  } catch (const std::bad_alloc&) {
    give_up();
    return nullptr;
  }
}

std::vector<uint8_t> IccSegments::assemble() {
  std::vector<uint8_t> profile;
  if (broken_ || count_ == 0) return profile;
  size_t total = 0;
  for (unsigned i = 0; i < count_; ++i) {
    if (!seen_[i]) return profile;
    total += segments_[i].size();
  }
  if (total == 0 || total > MAX_ICC_PROFILE_SIZE) return profile;
  profile.reserve(total);
  for (auto& segment : segments_) {
    profile.insert(profile.end(), segment.begin(), segment.end());
    // Frees each part once copied; a second call therefore finds a total of 0 and returns an empty
    // profile.
    std::vector<uint8_t>().swap(segment);
  }
  return profile;
}

}  // namespace orvane::decode
