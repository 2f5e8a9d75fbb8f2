// GIF stream reading over giflib's block reader: the NETSCAPE2.0 loop count, and a frame reader
// that decodes one image at a time (never the whole file) and composes it on the canvas under the
// working-memory budget. Not for use outside src/decode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "decode/decoded_image.hpp"
#include "decode/raster_picture.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

// Largest data of one extension the block reader accepts.
inline constexpr uint64_t GIF_BLOCK_DATA_LIMIT = 50'000'000;

// How often the animation is played: passes = repeats + 1, or without end.
struct GifLoopCount {
  bool endless = false;
  uint32_t repeats = 0;
  friend bool operator==(const GifLoopCount&, const GifLoopCount&) = default;
};

// The loop count from the NETSCAPE2.0 application extension, as far as the blocks before the
// first image descriptor carry it (absent: no repeat). Reads the header, the logical screen
// descriptor and the blocks up to the first image descriptor; no image data is decoded. A stream
// that holds no image is not a failure here. The file is read from its current position.
Result<GifLoopCount> read_gif_loop_count(std::FILE* file);

// One composed frame: the whole canvas and the frame's display delay (zero recorded delay already
// replaced by DEFAULT_FRAME_DELAY).
struct GifFrameView {
  const std::vector<uint8_t>& pixels;
  Delay delay;
  // The canvas pixels that may differ from the frame before (absent for the first frame).
  std::optional<PixelArea> changed;
};

// Decodes a GIF stream image by image and composes every image on the canvas, in the colours of
// the display profile in scope on this thread (DisplayProfileScope).
class GifFrameReader {
 public:
  // Reads the header and the logical screen descriptor from the file's current position.
  static Result<std::unique_ptr<GifFrameReader>> open(std::FILE* file);
  ~GifFrameReader();
  GifFrameReader(const GifFrameReader&) = delete;
  GifFrameReader& operator=(const GifFrameReader&) = delete;

  uint32_t canvas_width() const;
  uint32_t canvas_height() const;

  // Checks the canvas against MAX_IMAGE_SIDE, charges it (width x height x 4) to the budget for
  // the life of the reader and creates it. Must precede next_frame.
  Result<void> start(MemoryBudget& budget);

  // The next composed frame, or nothing at the end of the stream. The view stays valid until the
  // next call. A canvas without area yields no frame (its images are read and checked only).
  Result<std::optional<GifFrameView>> next_frame();

 private:
  struct State;
  explicit GifFrameReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane::decode
