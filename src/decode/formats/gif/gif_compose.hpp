// Composition of GIF89a images on the logical screen (the canvas): colour lookup, transparency,
// interlaced row order, clipping to the canvas and the disposal methods. Knows nothing of giflib.
// Not for use outside src/decode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace orvane::decode {

// Disposal method of a Graphic Control Extension (GIF89a section 23). Values 4 to 7 are
// undefined by the standard and handled like 0.
enum class GifDisposal : uint8_t {
  Unspecified = 0,
  Keep = 1,
  RestoreBackground = 2,
  RestorePrevious = 3
};

GifDisposal gif_disposal_from_code(uint8_t code);

// One image of the stream, as its descriptor and the graphic control extension before it give it.
struct GifImageInfo {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool interlaced = false;
  std::span<const uint8_t> palette_rgb;  // 3 bytes per entry: the local table, else the global one
  std::optional<uint8_t> transparent_index;
  GifDisposal disposal = GifDisposal::Unspecified;
};

// The row of the image that the n-th stored row fills. Interlaced images (GIF89a appendix E) are
// stored in four passes: rows 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ....
uint32_t gif_stored_row_to_image_row(uint32_t stored_row, uint32_t height, bool interlaced);

// The canvas, RGBA8 straight alpha, starting transparent black. One image at a time:
// begin_image, put_row for every stored row, then the composed picture is pixels(), and
// end_image applies the image's disposal to the canvas.
class GifCanvas {
 public:
  GifCanvas(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  void begin_image(const GifImageInfo& info);
  // The canvas pixels the image begun last may have changed since the image before it was
  // composed: its own rectangle and what that image's disposal restored. Absent for the first
  // image.
  std::optional<std::array<uint32_t, 4>> changed_area() const;
  // Paints one stored row (indices into the image's colour table). Pixels of the transparent index
  // leave the canvas showing; parts outside the canvas are ignored. Fails when an index lies beyond
  // the colour table.
  Result<void> put_row(uint32_t stored_row, std::span<const uint8_t> indices);
  void end_image();

 private:
  // The image's rectangle clipped to the canvas, in canvas coordinates.
  struct Area {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> pixels_;
  GifImageInfo image_;
  Area area_;
  std::vector<uint8_t> saved_area_;  // canvas pixels under the image, kept for disposal 3
  std::optional<Area> disposed_;     // what the last image's disposal restored, if anything
  std::optional<Area> changed_;      // see changed_area()
  bool composed_before_ = false;     // an image was begun before the current one
};

}  // namespace orvane::decode
