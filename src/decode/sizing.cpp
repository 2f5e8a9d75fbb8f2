// Sizing and orienting: the display target's box, the display copy's size, the reduction to the
// largest texture and the upright frames of the raster path.
#include "decode/sizing.hpp"

#include <algorithm>
#include <cmath>

#include "decode/pixels/orientation.hpp"
#include "decode/pixels/resample.hpp"

namespace orvane::decode {

std::pair<uint32_t, uint32_t> DisplayTarget::box() const {
  if (rule == Rule::FitInto && live_view) {
    const uint64_t packed = live_view->load(std::memory_order_relaxed);
    const auto w = static_cast<uint32_t>(packed >> 32);
    const auto h = static_cast<uint32_t>(packed & 0xffffffffu);
    if (w > 0 && h > 0) return {w, h};
  }
  return {width, height};
}

std::optional<PixelSize> display_copy_size(const DisplayTarget& target, uint64_t width,
                                           uint64_t height) {
  const auto [box_width, box_height] = target.box();
  if (width == 0 || height == 0 || box_width == 0 || box_height == 0) return std::nullopt;
  if (target.rule == DisplayTarget::Rule::Exact) {
    if (box_width >= width || box_height >= height) return std::nullopt;
    return PixelSize{box_width, box_height};
  }
  const double ratio = std::min(static_cast<double>(box_width) / static_cast<double>(width),
                                static_cast<double>(box_height) / static_cast<double>(height));
  if (ratio >= 1.0) return std::nullopt;
  const auto scaled = [ratio](uint64_t length) {
    const double value = std::round(static_cast<double>(length) * ratio);
    return value < 1.0 ? uint32_t{1} : static_cast<uint32_t>(value);
  };
  return PixelSize{scaled(width), scaled(height)};
}

DecodedImage fit_to_max_side(RgbaImage image, uint64_t max_texture_side) {
  const uint64_t side = effective_max_side(max_texture_side);
  DecodedImage result;
  result.source_width = image.width;
  result.source_height = image.height;
  if (image.width <= side && image.height <= side) {
    result.width = image.width;
    result.height = image.height;
    result.pixels = std::move(image.pixels);
    return result;
  }
  const double ratio =
      std::min(static_cast<double>(side) / image.width, static_cast<double>(side) / image.height);
  // std::round rounds halves away from zero.
  const auto scaled = [ratio](uint32_t length) {
    const double value = std::round(length * ratio);
    return value < 1.0 ? uint32_t{1} : static_cast<uint32_t>(value);
  };
  RgbaImage reduced = resample_area(image, scaled(image.width), scaled(image.height));
  result.width = reduced.width;
  result.height = reduced.height;
  result.pixels = std::move(reduced.pixels);
  return result;
}

bool before_layout(const DisplayTarget& target) {
  return target.rule == DisplayTarget::Rule::FitInto && target.live_view &&
         target.live_view->load(std::memory_order_relaxed) == 0;
}

// Turns the picture upright and reduces it to the maximum side. When it has to be reduced, the
// reduction runs first, on the stored picture: area averaging commutes with mirroring and
// transposing (the ratio depends only on the pair of sides), so the result is the same, and a
// quarter-turn of a 16384 x 16384 picture then needs a second buffer of the reduced size only.
DecodedImage orient_and_fit(RasterPicture picture, uint64_t max_texture_side) {
  const uint32_t width = picture.image.width;
  const uint32_t height = picture.image.height;
  const bool quarter_turn = picture.orientation >= 5 && picture.orientation <= 8;
  const uint64_t side = effective_max_side(max_texture_side);
  if (std::max(width, height) <= side || picture.orientation <= 1 || picture.orientation > 8) {
    return fit_to_max_side(apply_orientation(std::move(picture.image), picture.orientation),
                           max_texture_side);
  }
  DecodedImage reduced = fit_to_max_side(std::move(picture.image), max_texture_side);
  RgbaImage small{std::move(reduced.pixels), reduced.width, reduced.height};
  RgbaImage upright = apply_orientation(std::move(small), picture.orientation);
  reduced.pixels = std::move(upright.pixels);
  reduced.width = upright.width;
  reduced.height = upright.height;
  reduced.source_width = quarter_turn ? height : width;
  reduced.source_height = quarter_turn ? width : height;
  return reduced;
}

// A display copy in stored orientation becomes the upright frame, with the whole upright
// picture's size as its source size.
DecodedImage display_copy(ReducedPicture reduced) {
  const bool quarter_turn = reduced.picture.orientation >= 5 && reduced.picture.orientation <= 8;
  RgbaImage upright =
      apply_orientation(std::move(reduced.picture.image), reduced.picture.orientation);
  DecodedImage frame;
  frame.width = upright.width;
  frame.height = upright.height;
  frame.pixels = std::move(upright.pixels);
  frame.source_width = quarter_turn ? reduced.source_height : reduced.source_width;
  frame.source_height = quarter_turn ? reduced.source_width : reduced.source_height;
  frame.display_copy = true;
  return frame;
}

// The display copy of a decoded picture, area-averaged from the whole of it; absent when the
// picture is not larger than the target. A picture already reduced to the largest texture says
// the stored size it came from (0: its own).
std::optional<DecodedImage> reduce_for_display(const RasterPicture& picture,
                                               const DisplayTarget& target, uint32_t stored_width,
                                               uint32_t stored_height) {
  const bool quarter_turn = picture.orientation >= 5 && picture.orientation <= 8;
  const uint32_t width = stored_width != 0 ? stored_width : picture.image.width;
  const uint32_t height = stored_height != 0 ? stored_height : picture.image.height;
  auto size =
      display_copy_size(target, quarter_turn ? height : width, quarter_turn ? width : height);
  if (!size) return std::nullopt;
  if (quarter_turn) std::swap(size->width, size->height);
  ReducedPicture reduced;
  reduced.picture.image = resample_area(picture.image, size->width, size->height);
  reduced.picture.orientation = picture.orientation;
  reduced.source_width = width;
  reduced.source_height = height;
  return display_copy(std::move(reduced));
}

}  // namespace orvane::decode
