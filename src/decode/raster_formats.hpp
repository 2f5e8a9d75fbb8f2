// Internal interface of the raster path: one decoder per format, all reading from an open file
// (8192-byte buffered, positioned at the start) under a working-memory budget, and the shared
// helpers the ICO path reuses. Not for use outside src/decode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/result.hpp"
#include "decode/colour/colour_profile.hpp"
#include "decode/decode.hpp"
#include "decode/decoded_image.hpp"

namespace orvane::decode {

// Texts our own code uses for the conditions it detects.
inline constexpr const char* TEXT_UNKNOWN_FORMAT = "The image format could not be determined";
inline constexpr const char* TEXT_SIZE_LIMIT = "Image size exceeds limit";
inline constexpr const char* TEXT_MEMORY_LIMIT = "Memory limit exceeded";
inline constexpr const char* TEXT_SHORT_READ = "failed to fill whole buffer";

// Counts a decoder's working memory (buffers besides the final RGBA8 picture) against the
// allowance. Not thread-safe: one decode at a time.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit = DECODE_MEMORY_LIMIT) : limit_(limit) {}
  // Charges bytes; false (nothing charged) when that would pass the limit.
  [[nodiscard]] bool reserve(uint64_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
  }
  void release(uint64_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }
  uint64_t used() const { return used_; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

// True when both sides are within MAX_IMAGE_SIDE (and non-zero sides are the decoder's concern).
inline bool within_side_limit(uint64_t width, uint64_t height) {
  return width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}

// A decoded picture before orientation: RGBA8 straight alpha plus the EXIF orientation (1..8; 1
// when absent, unreadable, 0 or out of range).
struct RasterPicture {
  RgbaImage image;
  uint16_t orientation = 1;
  ColourTag colour = {};  // what the samples mean; converted to the display before delivery
};

enum class RasterFormat { Unknown, Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico };

// Format from the first bytes (PNG, JPEG, GIF87a/89a, RIFF....WEBP, II*\0 / MM\0*, BM, ICO header).
RasterFormat sniff_format(std::span<const uint8_t> head);
// Format an extension suggests (lower-cased ASCII), Unknown for anything else.
RasterFormat format_for_extension(const std::string& lowercase_extension);

// Per-format decoders (jpeg.cpp, png.cpp, webp.cpp, tiff.cpp, bmp.cpp, gif.cpp, ico.cpp). Each
// refuses a side above MAX_IMAGE_SIDE with TEXT_SIZE_LIMIT right after reading the header, charges
// its working memory to the budget (TEXT_MEMORY_LIMIT when refused) and turns every library error
// into one short text.
Result<RasterPicture> decode_jpeg_file(std::FILE* file, MemoryBudget& budget);

// A display copy (stored orientation, not yet turned upright) and the stored picture's size.
struct ReducedPicture {
  RasterPicture picture;
  uint32_t source_width = 0;
  uint32_t source_height = 0;
};
// JPEG straight to a display copy for the target: libjpeg's DCT scaling to the smallest M/8 that
// still covers the copy's size, then the area-average reduction to exactly that size. Absent when
// the picture is not larger than the target.
Result<std::optional<ReducedPicture>> decode_jpeg_display_copy(std::FILE* file,
                                                               MemoryBudget& budget,
                                                               const DisplayTarget& target);
Result<RasterPicture> decode_png_file(std::FILE* file, MemoryBudget& budget);
Result<RasterPicture> decode_webp_file(std::FILE* file, MemoryBudget& budget);
// Whether a WebP file's header says it is a still picture (not an animation); position restored.
bool webp_still_picture(std::FILE* file);
// A WebP still picture straight to a display copy for the target, reduced by libwebp as it
// decodes. Absent when the picture is not larger than the target. Animations (whose first frame
// is composed on a canvas) are refused.
Result<std::optional<ReducedPicture>> decode_webp_display_copy(std::FILE* file,
                                                               MemoryBudget& budget,
                                                               const DisplayTarget& target);
Result<RasterPicture> decode_tiff_file(std::FILE* file, MemoryBudget& budget);
Result<RasterPicture> decode_bmp_file(std::FILE* file, MemoryBudget& budget);
// GIF content in the raster path: the first frame composed on the canvas.
Result<RasterPicture> decode_gif_first_frame(std::FILE* file, MemoryBudget& budget);
// ICO content in the raster path: the best entry by the icon-directory reader.
Result<RasterPicture> decode_ico_file(std::FILE* file, MemoryBudget& budget);

// PNG from memory (ICO payloads): every colour type and depth, to RGBA8; its colour description
// into *colour when given.
Result<RgbaImage> decode_png_memory(std::span<const uint8_t> data, MemoryBudget& budget,
                                    ColourTag* colour = nullptr);

// Our DIB decoder. File mode: the data starts at BITMAPFILEHEADER ("BM"). Icon mode: the data
// starts at BITMAPINFOHEADER; the header's height covers the colour rows and the 1-bit AND mask
// that follows them; a set mask bit makes the pixel transparent; 32-bit entries keep their alpha.
enum class DibMode { File, Icon };
Result<RgbaImage> decode_dib(std::span<const uint8_t> data, DibMode mode, MemoryBudget& budget,
                             ColourTag* colour = nullptr);

// EXIF orientation from a TIFF-structured EXIF block (starting at the byte-order mark "II"/"MM";
// a leading "Exif\0\0" is skipped). 1 when absent or unreadable.
uint16_t exif_orientation(std::span<const uint8_t> exif);

// Applies an EXIF orientation (1..8) to a picture; 90/270 rotations swap the sides.
RgbaImage apply_orientation(RgbaImage image, uint16_t orientation);

// Exact area-average reduction of an RGBA8 picture (box filter with fractional edge weights).
RgbaImage resample_area(const RgbaImage& image, uint32_t new_width, uint32_t new_height);

}  // namespace orvane::decode
