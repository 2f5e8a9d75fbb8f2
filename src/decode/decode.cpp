// The decode step: picks a path by the file name's extension and reduces pictures to the size the
// GUI can show.
#include <cmath>

#include "base/file_names.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "decode/decode.hpp"
#include "decode/raster_formats.hpp"

namespace orvane::decode {

std::string dispatch_extension(const std::filesystem::path& path) {
  const std::string text = path_to_utf8(path);
  const auto extension = extension_of_name(file_name_of(text));
  if (!extension) return {};
  return ascii_lowercase(utf8_lossy(*extension));
}

std::optional<std::string> decode_picture(const DecodeJob& job, FrameSink& sink) {
  const std::string extension = dispatch_extension(job.path);
  if (extension == "svg") return rasterize_svg(job, sink);
  if (extension == "gif") return stream_gif(job, sink);
  if (extension == "ico") return decode_icon(job, sink);
  return decode_raster(job, sink);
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

}  // namespace orvane::decode
