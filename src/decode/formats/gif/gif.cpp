// The animated GIF path: the loop count is read once, then every pass opens and decodes the file
// again from the start and delivers each composed frame as it comes, so memory stays bounded by
// the canvas whatever the length of the animation or the number of repeats.
#include <cstdio>

#include "decode/colour/colour_transform.hpp"
#include "decode/formats/gif/gif.hpp"
#include "decode/formats/gif/gif_stream.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/read/open_file.hpp"
#include "decode/sizing.hpp"

namespace orvane::decode {

namespace {

// Every read of the file goes through a buffer of this size.
constexpr size_t kReadBufferSize = 8192;

std::optional<std::string> stream_gif_file(const DecodeJob& job, FrameSink& sink) {
  GifLoopCount loop;
  {
    auto file = open_buffered_stream(job.path, kReadBufferSize);
    if (!file) return file.error();
    auto read = read_gif_loop_count(file->file.get());
    if (!read) return read.error();
    loop = *read;
  }
  DisplayProfileScope display(job.display_profile);

  for (uint32_t pass = 0;;) {
    if (sink.cancelled()) return std::nullopt;
    MemoryBudget budget;  // outlives the reader, which gives its canvas charge back
    auto file = open_buffered_stream(job.path, kReadBufferSize);
    if (!file) return file.error();
    auto reader = GifFrameReader::open(file->file.get());
    if (!reader) return reader.error();
    auto started = (*reader)->start(budget);
    if (!started) return started.error();

    const uint32_t width = (*reader)->canvas_width();
    const uint32_t height = (*reader)->canvas_height();
    uint32_t count = 0;
    for (;;) {
      auto next = (*reader)->next_frame();
      if (!next) return next.error();
      if (!next->has_value()) break;
      const GifFrameView& frame = **next;
      DecodedImage image =
          fit_to_max_side(RgbaImage{frame.pixels, width, height}, job.max_texture_side);
      image.delay = frame.delay;
      // The frame before it in this decode is the one it changes (the first of a pass follows
      // the last of the pass before, which its change area does not describe).
      if (count > 0 && image.width == width && image.height == height)
        image.changed = frame.changed;
      if (!sink.deliver(std::move(image))) return std::nullopt;
      ++count;
    }
    if (count == 0) return TEXT_GIF_NO_FRAME;

    ++pass;
    if (!loop.endless && pass > loop.repeats) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> stream_gif(const DecodeJob& job, FrameSink& sink) {
  CancelScope cancel(sink);
  return unless_cancelled(stream_gif_file(job, sink));
}

Result<RasterPicture> decode_gif_first_frame(std::FILE* file, MemoryBudget& budget) {
  ORVANE_TRY(auto reader, GifFrameReader::open(file));
  auto started = reader->start(budget);
  if (!started) return make_error(started.error());
  auto next = reader->next_frame();
  if (!next) return std::move(next).take_error();
  if (!next->has_value()) return make_error(TEXT_GIF_NO_FRAME);
  // The reader composed the frame in display colours already.
  ColourTag colour;
  colour.converted = true;
  return RasterPicture{RgbaImage{(**next).pixels, reader->canvas_width(), reader->canvas_height()},
                       1, std::move(colour)};
}

}  // namespace orvane::decode
