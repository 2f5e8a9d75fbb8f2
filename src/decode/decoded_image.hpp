// DecodedImage: the one record in which every decoded picture or animation frame leaves the
// decoding layer, and the limits shared by every decoding path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::decode {

// Longest side of a delivered picture, whatever the GUI reports as its texture limit.
inline constexpr uint64_t MAX_SENT_SIDE = 8192;
// Largest width and height a raster or GIF decoder accepts.
inline constexpr uint64_t MAX_IMAGE_SIDE = 16384;
// Working-memory allowance of one decode (and the largest SVG pixel buffer).
inline constexpr uint64_t DECODE_MEMORY_LIMIT = 134'217'728;
// Largest ICO or SVG file; both are read whole.
inline constexpr uint64_t MAX_WHOLE_FILE_SIZE = 16'777'216;
// Pixel-buffer size that SVG scaling aims at.
inline constexpr uint64_t SVG_PIXEL_BUDGET = 33'554'432;
// Display time of a GIF frame whose recorded delay is zero.
inline constexpr std::chrono::milliseconds DEFAULT_FRAME_DELAY{10};

// A display delay: whole seconds plus nanoseconds (below one second). Zero marks a still picture.
struct Delay {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;

  bool is_zero() const { return seconds == 0 && nanoseconds == 0; }
  std::chrono::nanoseconds duration() const {
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  }
  static Delay from_milliseconds(uint64_t ms) {
    return Delay{ms / 1000, static_cast<uint32_t>((ms % 1000) * 1'000'000)};
  }
  friend bool operator==(const Delay&, const Delay&) = default;
};

// A rectangle of pixels [x0, x1) x [y0, y1).
struct PixelArea {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct DecodedImage {
  std::vector<uint8_t> pixels;  // RGBA8, straight alpha, rows top to bottom, no padding
  uint32_t width = 0;
  uint32_t height = 0;
  Delay delay;
  // An animation frame: the only part that differs from the frame delivered before it in the same
  // decode (absent when anything may differ, as for a first frame).
  std::optional<PixelArea> changed;
  uint64_t source_width = 0;  // size before fit_to_max_side reduced it
  uint64_t source_height = 0;
  // A copy area-averaged to the size the picture is drawn at (see DisplayTarget), sent ahead of
  // the full picture or on its own; its source size is still the whole picture's.
  bool display_copy = false;
};

// An RGBA8 straight-alpha picture as a decoder produces it, before reduction.
struct RgbaImage {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The effective maximum side of a request: the reported texture side clamped into 1..MAX_SENT_SIDE.
inline uint64_t effective_max_side(uint64_t max_texture_side) {
  if (max_texture_side == 0) return 1;
  return max_texture_side < MAX_SENT_SIDE ? max_texture_side : MAX_SENT_SIDE;
}

}  // namespace orvane::decode
