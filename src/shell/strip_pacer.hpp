// How much of a large picture goes to the GPU per frame when it is uploaded in strips
// (TextureUpload). A strip's texture and its rows of the CPU copy exist at once until the rows are
// given back, so a strip stays small whatever the machine's speed: the picture is held about once,
// plus one strip, on its way up. As many strips as fit into a frame's budget go up in one frame;
// their size and count follow the time the strips so far took.
#pragma once

#include <chrono>
#include <cstddef>

namespace orvane::shell {

class StripPacer {
 public:
  static constexpr size_t MIN_STRIP_BYTES = size_t{256} << 10;
  static constexpr size_t MAX_STRIP_BYTES = size_t{2} << 20;
  // Before any strip was timed.
  static constexpr size_t FIRST_STRIP_BYTES = size_t{1} << 20;

  explicit StripPacer(std::chrono::microseconds frame_budget) : budget_(frame_budget) {}

  // The size of the next strip, MIN_STRIP_BYTES to MAX_STRIP_BYTES: what fits into one frame's
  // budget at the rate seen so far.
  size_t strip_bytes() const;
  // A strip of `bytes` of its own rows went up in `time`. Strips smaller than MIN_STRIP_BYTES (a
  // picture's last few rows) say more about fixed costs than about the rate, and are left out.
  void took(size_t bytes, std::chrono::microseconds time);
  // Whether one more strip of strip_bytes() is expected to end within the frame's budget, `spent`
  // being the time the strips of this frame took so far.
  bool room_for_another(std::chrono::microseconds spent) const;

 private:
  std::chrono::microseconds budget_;
  double bytes_per_us_ = 0.0;  // 0 until a strip was timed
};

}  // namespace orvane::shell
