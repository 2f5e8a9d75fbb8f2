// The raster path: one file, its format recognised from the content (the extension only when no
// signature matches), decoded under the size and memory limits, turned upright, reduced and
// delivered as one frame.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "base/os_error.hpp"
#include "decode/decode.hpp"
#include "decode/raster_formats.hpp"
#include "decode/raster_stream.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/read/open_file.hpp"

namespace orvane::decode {
namespace {

constexpr size_t READ_BUFFER_SIZE = 8192;
// Enough for the longest signature sniff_format looks at ("RIFF" size "WEBP").
constexpr size_t SNIFF_LENGTH = 16;
// How long a picture decoded before the window laid its view out waits for that layout, and how
// often it looks.
constexpr std::chrono::seconds LAYOUT_WAIT{2};
constexpr std::chrono::milliseconds LAYOUT_POLL{2};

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
                                               const DisplayTarget& target,
                                               uint32_t stored_width = 0,
                                               uint32_t stored_height = 0) {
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

// True when the target follows a view that has not been laid out yet.
bool before_layout(const DisplayTarget& target) {
  return target.rule == DisplayTarget::Rule::FitInto && target.live_view &&
         target.live_view->load(std::memory_order_relaxed) == 0;
}

// Waits until the view has been laid out; false when it was not within LAYOUT_WAIT or the load
// was cancelled meanwhile.
bool wait_for_layout(const DisplayTarget& target, const FrameSink& sink) {
  const auto deadline = std::chrono::steady_clock::now() + LAYOUT_WAIT;
  while (before_layout(target)) {
    if (sink.cancelled() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(LAYOUT_POLL);
  }
  return true;
}

}  // namespace

Result<RasterFormat> recognise_format(std::FILE* file, RasterFormat suggested) {
  uint8_t head[SNIFF_LENGTH];
  errno = 0;
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file)) return make_error(os_error_text(errno != 0 ? errno : EIO));
  if (std::fseek(file, 0, SEEK_SET) != 0)
    return make_error(os_error_text(errno != 0 ? errno : EIO));
  const RasterFormat sniffed = sniff_format(std::span<const uint8_t>(head, got));
  return sniffed != RasterFormat::Unknown ? sniffed : suggested;
}

namespace {

Result<RasterPicture> decode_format(std::FILE* file, RasterFormat format, MemoryBudget& budget) {
  switch (format) {
    case RasterFormat::Png:
      return decode_png_file(file, budget);
    case RasterFormat::Jpeg:
      return decode_jpeg_file(file, budget);
    case RasterFormat::Gif:
      return decode_gif_first_frame(file, budget);
    case RasterFormat::Webp:
      return decode_webp_file(file, budget);
    case RasterFormat::Tiff:
      return decode_tiff_file(file, budget);
    case RasterFormat::Bmp:
      return decode_bmp_file(file, budget);
    case RasterFormat::Ico:
      return decode_ico_file(file, budget);
    case RasterFormat::Unknown:
      break;
  }
  return make_error(TEXT_UNKNOWN_FORMAT);
}

}  // namespace

Result<RasterPicture> decode_raster_stream(std::FILE* file, RasterFormat format,
                                           const DisplayProfile& display) {
  MemoryBudget budget(DECODE_MEMORY_LIMIT);
  DisplayProfileScope scope(display);
  auto picture = decode_format(file, format, budget);
  // Colour conversion commutes with turning the picture upright, and comes before the reduction.
  if (picture) convert_to_display(picture->image, picture->colour);
  return picture;
}

namespace {

std::optional<std::string> decode_raster_file(const DecodeJob& job, FrameSink& sink) {
  auto opened = open_buffered_stream(job.path, READ_BUFFER_SIZE);
  if (!opened) return opened.error();
  std::FILE* file = opened->file.get();
  auto format = recognise_format(file, format_for_extension(dispatch_extension(job.path)));
  if (!format) return format.error();
  const bool display_only = job.display && job.display_only;
  // The view the first copy was made for; a picture opened while the window was still being made
  // gets another copy from the full decode once the view has been laid out.
  const std::pair<uint32_t, uint32_t> first_box =
      job.display ? job.display->box() : std::pair<uint32_t, uint32_t>{};
  // A JPEG and a WebP still picture are decoded twice: first straight to their display copy (a
  // JPEG at the DCT scale that covers it, a WebP reduced by libwebp as its rows come out), which
  // is on screen well before the whole picture could be, then in full.
  const bool early_copy =
      *format == RasterFormat::Jpeg || (*format == RasterFormat::Webp && webp_still_picture(file));
  if (job.display && early_copy) {
    MemoryBudget budget(DECODE_MEMORY_LIMIT);
    DisplayProfileScope scope(job.display_profile);
    auto reduced = *format == RasterFormat::Jpeg
                       ? decode_jpeg_display_copy(file, budget, *job.display)
                       : decode_webp_display_copy(file, budget, *job.display);
    if (!reduced) return reduced.error();
    if (reduced->has_value()) {
      RasterPicture& copy = (*reduced)->picture;
      convert_to_display(copy.image, copy.colour);
      if (!sink.deliver(display_copy(std::move(**reduced)))) return std::nullopt;
    }
    if (display_only) return std::nullopt;
    if (std::fseek(file, 0, SEEK_SET) != 0) return os_error_text(errno != 0 ? errno : EIO);
  }
  if (*format == RasterFormat::Jpeg) {
    // A JPEG larger than the largest texture is decoded at the DCT scale that still covers the
    // texture's size and area-averaged to it, and is never held whole: a 150-megapixel photo's
    // 572 MiB of RGBA would otherwise sit beside its reduction.
    const auto side = static_cast<uint32_t>(
        std::min<uint64_t>(effective_max_side(job.max_texture_side), UINT32_MAX));
    MemoryBudget budget(DECODE_MEMORY_LIMIT);
    DisplayProfileScope scope(job.display_profile);
    auto fitted = decode_jpeg_display_copy(file, budget,
                                           DisplayTarget{DisplayTarget::Rule::FitInto, side, side});
    if (!fitted) return fitted.error();
    if (fitted->has_value()) {
      opened.value().file.reset();
      ReducedPicture& reduced = **fitted;
      convert_to_display(reduced.picture.image, reduced.picture.colour);
      if (job.display && job.display->box() != first_box) {
        if (auto copy = reduce_for_display(reduced.picture, *job.display, reduced.source_width,
                                           reduced.source_height)) {
          if (!sink.deliver(std::move(*copy))) return std::nullopt;
        }
      }
      DecodedImage full = display_copy(std::move(reduced));
      full.display_copy = false;
      (void)sink.deliver(std::move(full));
      return std::nullopt;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) return os_error_text(errno != 0 ? errno : EIO);
  }
  auto picture = decode_raster_stream(file, *format, job.display_profile);
  opened.value().file.reset();
  if (!picture) return picture.error();
  const bool view_changed = job.display && job.display->box() != first_box;
  if (job.display && (!early_copy || view_changed)) {
    const bool early = before_layout(*job.display);
    const std::pair<uint32_t, uint32_t> made_for = job.display->box();
    if (auto copy = reduce_for_display(picture.value(), *job.display)) {
      if (!sink.deliver(std::move(*copy))) return std::nullopt;
      // A picture decoded before the window laid its view out had its copy made for the whole
      // window: the window shows it in its first frame, and lays the view out in that frame. A
      // copy of the view's own size is then made here, from the picture still in memory, instead
      // of the view asking for one, which would decode the whole file again beside its texture.
      if (early && wait_for_layout(*job.display, sink) && job.display->box() != made_for) {
        if (auto again = reduce_for_display(picture.value(), *job.display)) {
          if (!sink.deliver(std::move(*again))) return std::nullopt;
        }
      }
    }
    if (display_only) return std::nullopt;
  }
  // Delivery refused means the load was cancelled: nothing more to say.
  (void)sink.deliver(orient_and_fit(std::move(picture).value(), job.max_texture_side));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_raster(const DecodeJob& job, FrameSink& sink) {
  CancelScope cancel(sink);
  return unless_cancelled(decode_raster_file(job, sink));
}

}  // namespace orvane::decode
