// Sizing and orienting: every step that decides the size a picture leaves the decoding layer at
// and turns it upright. The display target a copy is made for, the copy's size, the reduction to
// the largest texture, and the upright frame made from a decoded picture. The pixel work itself is
// in pixels/ (resample.cpp, orientation.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "decode/decoded_image.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

// The size, in device pixels, that a display copy of a raster picture is made at.
struct DisplayTarget {
  enum class Rule {
    FitInto,  // the upright picture fitted into width x height, aspect kept, never enlarged
    Exact,    // exactly width x height (the size the view draws the picture at)
  };
  DisplayTarget() = default;
  DisplayTarget(Rule target_rule, uint32_t target_width, uint32_t target_height,
                std::shared_ptr<const std::atomic<uint64_t>> view = nullptr)
      : rule(target_rule), width(target_width), height(target_height), live_view(std::move(view)) {}

  Rule rule = Rule::FitInto;
  uint32_t width = 0;
  uint32_t height = 0;
  // For FitInto: the view's size as the window lays it out, kept current by the UI thread (width
  // in the high 32 bits, height in the low; 0 until the first layout). A decode that takes long
  // reads it when it makes the copy, so a picture opened before the window was laid out still
  // gets a copy of its drawn size.
  std::shared_ptr<const std::atomic<uint64_t>> live_view;

  // width x height, or the live view's size once there is one.
  std::pair<uint32_t, uint32_t> box() const;
};

// Packs a size for DisplayTarget::live_view.
inline uint64_t pack_view_size(uint32_t width, uint32_t height) {
  return uint64_t{width} << 32 | height;
}

// True when the target follows a view that has not been laid out yet.
bool before_layout(const DisplayTarget& target);

// The display copy's size for an upright picture of the given size; absent when the picture is
// not larger than the target (it is then drawn from the full picture).
struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
std::optional<PixelSize> display_copy_size(const DisplayTarget& target, uint64_t width,
                                           uint64_t height);

// Reduces a picture whose larger side exceeds the effective maximum side by exact area averaging;
// a picture that fits is moved through unchanged. The result has zero delay and the given
// picture's size as its source size.
DecodedImage fit_to_max_side(RgbaImage image, uint64_t max_texture_side);

// Turns a decoded picture upright and reduces it to the maximum side: the full frame.
DecodedImage orient_and_fit(RasterPicture picture, uint64_t max_texture_side);

// A display copy in stored orientation becomes the upright frame, with the whole upright
// picture's size as its source size.
DecodedImage display_copy(ReducedPicture reduced);

// The display copy of a decoded picture, area-averaged from the whole of it; absent when the
// picture is not larger than the target. A picture already reduced to the largest texture says
// the stored size it came from (0: its own).
std::optional<DecodedImage> reduce_for_display(const RasterPicture& picture,
                                               const DisplayTarget& target,
                                               uint32_t stored_width = 0,
                                               uint32_t stored_height = 0);

}  // namespace orvane::decode
