// The decode step: picks a path by the file name's extension and reduces pictures to the size the
// GUI can show.
#include <cmath>

#include "decode/decode.hpp"
#include "decode/raster_formats.hpp"

namespace orvane::decode {
namespace {

// Appends the bytes as UTF-8, replacing each maximal ill-formed subsequence by U+FFFD (the
// "substitution of maximal subparts" practice of Unicode 15, section 3.9).
std::string to_valid_utf8(const std::string& bytes) {
  static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    size_t valid = 1;
    while (valid < length && i + valid < n) {
      const unsigned char c = s[i + valid];
      const unsigned char lo = valid == 1 ? low : 0x80;
      const unsigned char hi = valid == 1 ? high : 0xBF;
      if (c < lo || c > hi) break;
      ++valid;
    }
    if (valid == length) {
      out.append(bytes, i, length);
    } else {
      out += REPLACEMENT;
    }
    i += valid;
  }
  return out;
}

}  // namespace

std::string dispatch_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = to_valid_utf8(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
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
