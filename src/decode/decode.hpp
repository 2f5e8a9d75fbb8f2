// The decode step run by a decode thread: dispatch by extension to one of four paths, each
// delivering DecodedImage records through a FrameSink.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/decoded_image.hpp"

namespace orvane::decode {

// Where a decoding path hands its pictures. deliver() returns false when the load was cancelled or
// its receiver is gone; the path then stops at once and returns no error text.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool deliver(DecodedImage image) = 0;
  // True once the load has been cancelled. Every path's reading looks at it before each buffer
  // fill (load_cancel.hpp), the GIF path at the start of a pass too, the SVG path while the
  // helper works, to end that work early, and the raster path while it waits for the view's
  // layout.
  virtual bool cancelled() const = 0;
};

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

// The display copy's size for an upright picture of the given size; absent when the picture is
// not larger than the target (it is then drawn from the full picture).
struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
std::optional<PixelSize> display_copy_size(const DisplayTarget& target, uint64_t width,
                                           uint64_t height);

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

// Runs the path the extension selects. Returns the error text of a failed decode, or nothing when
// the decode ended normally or was stopped at a delivery.
std::optional<std::string> decode_picture(const DecodeJob& job, FrameSink& sink);

// The four paths (raster.cpp, gif.cpp, ico.cpp, svg.cpp).
std::optional<std::string> decode_raster(const DecodeJob& job, FrameSink& sink);
std::optional<std::string> stream_gif(const DecodeJob& job, FrameSink& sink);
std::optional<std::string> decode_icon(const DecodeJob& job, FrameSink& sink);
std::optional<std::string> rasterize_svg(const DecodeJob& job, FrameSink& sink);

// Reduces a picture whose larger side exceeds the effective maximum side by exact area averaging;
// a picture that fits is moved through unchanged. The result has zero delay and the given
// picture's size as its source size.
DecodedImage fit_to_max_side(RgbaImage image, uint64_t max_texture_side);

// The lower-cased (ASCII only) extension the dispatch uses: text after the last dot of the file
// name, empty when there is none; invalid UTF-8 becomes U+FFFD.
std::string dispatch_extension(const std::filesystem::path& path);

}  // namespace orvane::decode
