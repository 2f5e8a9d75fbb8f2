// What a decoding path is given: the request (DecodeJob) and where it hands its pictures
// (FrameSink).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "decode/decoded_image.hpp"
#include "decode/sizing.hpp"

namespace orvane::decode {

// Where a decoding path hands its pictures. deliver() returns false when the load was cancelled or
// its receiver is gone; the path then stops at once and returns no error text.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool deliver(DecodedImage image) = 0;
  // True once the load has been cancelled. Every path's reading looks at it before each buffer
  // fill (read/load_cancel.hpp), the GIF path at the start of a pass too, the SVG path while the
  // helper works, to end that work early, and the raster path while it waits for the view's
  // layout.
  virtual bool cancelled() const = 0;
};

// What a decode needs to know of its request.
struct DecodeJob {
  DecodeJob() = default;
  DecodeJob(std::filesystem::path picture, float scale, uint64_t max_side,
            std::optional<DisplayTarget> display_target = std::nullopt, bool only_display = false)
      : path(std::move(picture)),
        svg_scale(scale),
        max_texture_side(max_side),
        display(std::move(display_target)),
        display_only(only_display) {}

  std::filesystem::path path;
  float svg_scale = 1.0f;
  uint64_t max_texture_side = 0;
  // Raster pictures larger than this target are first delivered as a display copy, then in full.
  std::optional<DisplayTarget> display;
  // Only the display copy is wanted (the full picture is already on screen).
  bool display_only = false;
  // The ICC profile of the display the picture is shown on; null or empty for sRGB.
  std::shared_ptr<const std::vector<uint8_t>> display_profile = nullptr;
};

}  // namespace orvane::decode
