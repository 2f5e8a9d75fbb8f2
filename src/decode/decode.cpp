// The decode step: picks a path by the file name's extension and reduces pictures to the size the
// GUI can show.
#include <algorithm>
#include <cmath>

#include "base/file_names.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "decode/decode.hpp"
#include "decode/raster_formats.hpp"

namespace orvane::decode {

// Only the last path component is searched for a dot, so a dot in a folder name cannot pick the
// path; "Photo.SVG" gives "svg".
std::string dispatch_extension(const std::filesystem::path& path) {
  const std::string text = path_to_utf8(path);
  const auto extension = extension_of_name(file_name_of(text));
  if (!extension) return {};
  return ascii_lowercase(utf8_lossy(*extension));
}

// The comparisons are exact and rely on dispatch_extension having lower-cased the text. Every
// other extension, and a name without one, falls through to the raster path.
std::optional<std::string> decode_picture(const DecodeJob& job, FrameSink& sink) {
  const std::string extension = dispatch_extension(job.path);
  if (extension == "svg") return rasterize_svg(job, sink);
  if (extension == "gif") return stream_gif(job, sink);
  if (extension == "ico") return decode_icon(job, sink);
  return decode_raster(job, sink);
}

std::pair<uint32_t, uint32_t> DisplayTarget::box() const {
  if (rule == Rule::FitInto && live_view) {
    // One load fetches both halves, so width and height come from the same layout. Relaxed order
    // suffices because only the value itself is used.
    const uint64_t packed = live_view->load(std::memory_order_relaxed);
    const auto w = static_cast<uint32_t>(packed >> 32);
    const auto h = static_cast<uint32_t>(packed & 0xffffffffu);
    if (w > 0 && h > 0) return {w, h};
  }
  return {width, height};
}

std::optional<PixelSize> display_copy_size(const DisplayTarget& target, uint64_t width,
                                           uint64_t height) {
  // Read once: the live view may change during the call, and the checks and the ratio must use the
  // same box.
  const auto [box_width, box_height] = target.box();
  if (width == 0 || height == 0 || box_width == 0 || box_height == 0) return std::nullopt;
  if (target.rule == DisplayTarget::Rule::Exact) {
    // One side that would not shrink is enough to refuse the copy: 800x600 to exactly 400x600
    // gives none.
    if (box_width >= width || box_height >= height) return std::nullopt;
    return PixelSize{box_width, box_height};
  }
  // The tighter side decides: 4000x3000 into 1000x1000 takes min(0.25, 0.333), giving 1000x750.
  const double ratio = std::min(static_cast<double>(box_width) / static_cast<double>(width),
                                static_cast<double>(box_height) / static_cast<double>(height));
  if (ratio >= 1.0) return std::nullopt;
  const auto scaled = [ratio](uint64_t length) {
    const double value = std::round(static_cast<double>(length) * ratio);
    // A very thin picture keeps at least one pixel: 10000x1 into 100x100 becomes 100x1, not 100x0.
    return value < 1.0 ? uint32_t{1} : static_cast<uint32_t>(value);
  };
  return PixelSize{scaled(width), scaled(height)};
}

DecodedImage fit_to_max_side(RgbaImage image, uint64_t max_texture_side) {
  // At least 1, so the ratio below is never zero.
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
    // With a side of 8192, a 16384x3 picture has ratio 0.5 and becomes 8192x2, since 1.5 rounds
    // up.
    const double value = std::round(length * ratio);
    return value < 1.0 ? uint32_t{1} : static_cast<uint32_t>(value);
  };
  RgbaImage reduced = resample_area(image, scaled(image.width), scaled(image.height));
  result.width = reduced.width;
  result.height = reduced.height;
  result.pixels = std::move(reduced.pixels);
  return result;
}

}  // namespace orvane::decode
