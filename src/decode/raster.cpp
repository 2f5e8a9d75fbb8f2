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
#include "decode/raster.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/read/open_file.hpp"
#include "decode/sizing.hpp"

namespace orvane::decode {
namespace {

constexpr size_t READ_BUFFER_SIZE = 8192;
// How long a picture decoded before the window laid its view out waits for that layout, and how
// often it looks.
constexpr std::chrono::seconds LAYOUT_WAIT{2};
constexpr std::chrono::milliseconds LAYOUT_POLL{2};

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

Result<const Format*> recognise_format(std::FILE* file, const Format* suggested) {
  uint8_t head[SNIFF_LENGTH];
  errno = 0;
  const size_t got = std::fread(head, 1, sizeof head, file);
  if (std::ferror(file)) return make_error(os_error_text(errno != 0 ? errno : EIO));
  if (std::fseek(file, 0, SEEK_SET) != 0)
    return make_error(os_error_text(errno != 0 ? errno : EIO));
  const Format* sniffed = sniff_format(std::span<const uint8_t>(head, got));
  return sniffed ? sniffed : suggested;
}

Result<RasterPicture> decode_raster_stream(std::FILE* file, const Format* format,
                                           const DisplayProfile& display) {
  if (!format || !format->decode) return make_error(TEXT_UNKNOWN_FORMAT);
  MemoryBudget budget(DECODE_MEMORY_LIMIT);
  DisplayProfileScope scope(display);
  auto picture = format->decode(file, budget);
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
  // A format with a decoder straight to a size (format_table.hpp) is decoded twice: first
  // straight to its display copy, which is on screen well before the whole picture could be, then
  // in full.
  const DecodeToSize* to_size = *format ? (*format)->to_size : nullptr;
  const bool early_copy = to_size && (!to_size->applies || to_size->applies(file));
  if (job.display && early_copy) {
    MemoryBudget budget(DECODE_MEMORY_LIMIT);
    DisplayProfileScope scope(job.display_profile);
    auto reduced = to_size->decode(file, budget, *job.display);
    if (!reduced) return reduced.error();
    if (reduced->has_value()) {
      RasterPicture& copy = (*reduced)->picture;
      convert_to_display(copy.image, copy.colour);
      if (!sink.deliver(display_copy(std::move(**reduced)))) return std::nullopt;
    }
    if (display_only) return std::nullopt;
    if (std::fseek(file, 0, SEEK_SET) != 0) return os_error_text(errno != 0 ? errno : EIO);
  }
  if (to_size && to_size->whole_picture) {
    // A picture larger than the largest texture is decoded straight to the size that covers the
    // texture (a JPEG at the DCT scale) and area-averaged to it, and is never held whole: a
    // 150-megapixel photo's 572 MiB of RGBA would otherwise sit beside its reduction.
    const auto side = static_cast<uint32_t>(
        std::min<uint64_t>(effective_max_side(job.max_texture_side), UINT32_MAX));
    MemoryBudget budget(DECODE_MEMORY_LIMIT);
    DisplayProfileScope scope(job.display_profile);
    auto fitted =
        to_size->decode(file, budget, DisplayTarget{DisplayTarget::Rule::FitInto, side, side});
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
