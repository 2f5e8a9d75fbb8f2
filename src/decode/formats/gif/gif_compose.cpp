/*
 * Keeps one RGBA canvas alive across the images of an animation, painting palette rows onto it and
 * then applying each image's disposal. begin_image clips the rectangle, works out the changed area
 * and, if needed, snapshots the pixels underneath; put_row then paints into that clipped area. The
 * composed picture has to be read before end_image, which may erase or roll back what was just
 * painted. What end_image disposed of is remembered in disposed_, and the next begin_image merges
 * it into its own changed area.
 */
#include "decode/formats/gif/gif_compose.hpp"
#include "decode/texts.hpp"

#include <algorithm>
#include <cstring>

namespace orvane::decode {

namespace {
constexpr uint32_t kInterlaceStart[4] = {0, 4, 2, 1};
constexpr uint32_t kInterlaceStep[4] = {8, 8, 4, 2};

// Rows that interlace pass p (0..3) holds for an image of the given height.
uint32_t rows_in_pass(uint32_t pass, uint32_t height) {
  // Without this the unsigned subtraction below would wrap for short images, such as height 1 in
  // pass 1. The division rounds up: height 10 gives 2, 1, 2 and 5 rows, 10 in total.
  if (height <= kInterlaceStart[pass]) return 0;
  return (height - kInterlaceStart[pass] + kInterlaceStep[pass] - 1) / kInterlaceStep[pass];
}
}  // namespace

GifDisposal gif_disposal_from_code(uint8_t code) {
  switch (code) {
    case 1:
      return GifDisposal::Keep;
    case 2:
      return GifDisposal::RestoreBackground;
    case 3:
      return GifDisposal::RestorePrevious;
    default:
      return GifDisposal::Unspecified;
  }
}

uint32_t gif_stored_row_to_image_row(uint32_t stored_row, uint32_t height, bool interlaced) {
  if (!interlaced) return stored_row;
  uint32_t row = stored_row;
  for (uint32_t pass = 0; pass < 4; ++pass) {
    const uint32_t count = rows_in_pass(pass, height);
    // With height 10, stored row 4 skips 2 rows of pass 0 and 1 of pass 1, leaving row 1 of pass
    // 2: 2 + 1 * 4 = 6.
    if (row < count) return kInterlaceStart[pass] + row * kInterlaceStep[pass];
    row -= count;
  }
  return height;  // beyond the image: the caller never asks for more rows than the height
}

GifCanvas::GifCanvas(uint32_t width, uint32_t height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4, 0) {}

void GifCanvas::begin_image(const GifImageInfo& info) {
  image_ = info;
  // Clamping both ends keeps x0 <= x1 and y0 <= y1, so an image wholly off the canvas becomes an
  // empty area. The sums are 64-bit so that a large offset cannot wrap back into view.
  area_.x0 = std::min(info.left, width_);
  area_.y0 = std::min(info.top, height_);
  area_.x1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{info.left} + info.width, width_));
  area_.y1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{info.top} + info.height, height_));
  saved_area_.clear();
  changed_.reset();
  if (composed_before_) {
    Area changed = area_;
    if (area_.x1 <= area_.x0 || area_.y1 <= area_.y0) changed = Area{};
    // Pixels restored after the previous image differ from the last picture too, so the result is
    // the bounding box of both: (0,0)-(10,10) with (20,20)-(30,30) gives (0,0)-(30,30).
    if (disposed_) {
      if (changed.x1 <= changed.x0 || changed.y1 <= changed.y0) {
        changed = *disposed_;
      } else {
        changed.x0 = std::min(changed.x0, disposed_->x0);
        changed.y0 = std::min(changed.y0, disposed_->y0);
        changed.x1 = std::max(changed.x1, disposed_->x1);
        changed.y1 = std::max(changed.y1, disposed_->y1);
      }
    }
    changed_ = changed;
  }
  composed_before_ = true;
  disposed_.reset();
  // The snapshot must precede the first put_row, while the canvas still shows what end_image has
  // to bring back.
  if (info.disposal == GifDisposal::RestorePrevious && area_.x1 > area_.x0) {
    const size_t row_bytes = size_t{area_.x1 - area_.x0} * 4;
    saved_area_.resize(row_bytes * (area_.y1 - area_.y0));
    for (uint32_t y = area_.y0; y < area_.y1; ++y) {
      std::memcpy(saved_area_.data() + row_bytes * (y - area_.y0),
                  pixels_.data() + (size_t{y} * width_ + area_.x0) * 4, row_bytes);
    }
  }
}

Result<void> GifCanvas::put_row(uint32_t stored_row, std::span<const uint8_t> indices) {
  const size_t colours = image_.palette_rgb.size() / 3;
  const uint8_t* palette = image_.palette_rgb.data();
  const bool has_transparency = image_.transparent_index.has_value();
  const uint8_t transparent = image_.transparent_index.value_or(0);
  // Every index is checked, also those that fall outside the canvas: an index beyond the table
  // makes the image undecodable wherever it sits.
  for (uint8_t index : indices) {
    // A transparent index may exceed the table because it is never looked up. The whole row is
    // checked before painting, so a failing row leaves the canvas untouched.
    if (index >= colours && !(has_transparency && index == transparent)) {
      return make_error(TEXT_GIF_COLOUR_INDEX);
    }
  }
  const uint32_t image_row =
      gif_stored_row_to_image_row(stored_row, image_.height, image_.interlaced);
  const uint64_t y = uint64_t{image_.top} + image_row;
  if (y < area_.y0 || y >= area_.y1 || area_.x1 <= area_.x0) return Ok{};
  uint8_t* out = pixels_.data() + (static_cast<size_t>(y) * width_ + area_.x0) * 4;
  // The area is not empty here, so x0 equals left and the subtraction cannot wrap.
  const size_t first = area_.x0 - image_.left;
  const size_t count =
      std::min<size_t>(area_.x1 - area_.x0, indices.size() > first ? indices.size() - first : 0);
  for (size_t i = 0; i < count; ++i, out += 4) {
    const uint8_t index = indices[first + i];
    if (has_transparency && index == transparent) continue;
    const uint8_t* rgb = palette + size_t{index} * 3;
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    out[3] = 255;
  }
  return Ok{};
}

std::optional<std::array<uint32_t, 4>> GifCanvas::changed_area() const {
  if (!changed_) return std::nullopt;
  // x1 and y1 are exclusive; all four are zero when nothing visible changed.
  return std::array<uint32_t, 4>{changed_->x0, changed_->y0, changed_->x1, changed_->y1};
}

void GifCanvas::end_image() {
  if (area_.x1 <= area_.x0 || area_.y1 <= area_.y0) return;
  const size_t row_bytes = size_t{area_.x1 - area_.x0} * 4;
  if (image_.disposal == GifDisposal::RestoreBackground ||
      image_.disposal == GifDisposal::RestorePrevious) {
    disposed_ = area_;
  }
  switch (image_.disposal) {
    case GifDisposal::Unspecified:
    case GifDisposal::Keep:
      break;
    case GifDisposal::RestoreBackground:
      // Cleared to transparent black: the background colour index is not used.
      for (uint32_t y = area_.y0; y < area_.y1; ++y) {
        std::memset(pixels_.data() + (size_t{y} * width_ + area_.x0) * 4, 0, row_bytes);
      }
      break;
    case GifDisposal::RestorePrevious:
      for (uint32_t y = area_.y0; y < area_.y1; ++y) {
        std::memcpy(pixels_.data() + (size_t{y} * width_ + area_.x0) * 4,
                    saved_area_.data() + row_bytes * (y - area_.y0), row_bytes);
      }
      break;
  }
  // The snapshot is gone after this, so end_image may run only once per begin_image.
  saved_area_.clear();
  saved_area_.shrink_to_fit();
}

}  // namespace orvane::decode
