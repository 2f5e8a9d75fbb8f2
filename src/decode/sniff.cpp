// Format recognition by signature, and the format an extension suggests.
#include <cstring>

#include "decode/raster_formats.hpp"

namespace orvane::decode {
namespace {

// The length is passed in because some signatures hold zero bytes, where strlen would stop. The
// size test comes first, so a head shorter than at + length is a mismatch and is not read past its
// end.
bool starts_with(std::span<const uint8_t> head, const char* signature, size_t length,
                 size_t at = 0) {
  return head.size() >= at + length && std::memcmp(head.data() + at, signature, length) == 0;
}

}  // namespace

RasterFormat sniff_format(std::span<const uint8_t> head) {
  if (starts_with(head, "\x89PNG\r\n\x1a\n", 8)) return RasterFormat::Png;
  if (starts_with(head, "\xff\xd8\xff", 3)) return RasterFormat::Jpeg;
  if (starts_with(head, "GIF87a", 6) || starts_with(head, "GIF89a", 6)) return RasterFormat::Gif;
  // Bytes 4 to 7 of a RIFF file hold a size that differs from file to file, so they are skipped;
  // other RIFF kinds, such as WAV, end up as Unknown.
  if (starts_with(head, "RIFF", 4) && starts_with(head, "WEBP", 4, 8)) return RasterFormat::Webp;
  if (starts_with(head, "II*\0", 4) || starts_with(head, "MM\0*", 4)) return RasterFormat::Tiff;
  if (starts_with(head, "BM", 2)) return RasterFormat::Bmp;
  if (starts_with(head, "\0\0\1\0", 4)) return RasterFormat::Ico;
  return RasterFormat::Unknown;
}

// The match is exact: the extension must come without its dot, so ".png" and "PNG" both give
// Unknown.
RasterFormat format_for_extension(const std::string& lowercase_extension) {
  struct Entry {
    const char* extension;
    RasterFormat format;
  };
  static constexpr Entry TABLE[] = {
      {"png", RasterFormat::Png},   {"jpg", RasterFormat::Jpeg},  {"jpeg", RasterFormat::Jpeg},
      {"gif", RasterFormat::Gif},   {"webp", RasterFormat::Webp}, {"tif", RasterFormat::Tiff},
      {"tiff", RasterFormat::Tiff}, {"bmp", RasterFormat::Bmp},   {"ico", RasterFormat::Ico},
  };
  for (const Entry& entry : TABLE) {
    if (lowercase_extension == entry.extension) return entry.format;
  }
  return RasterFormat::Unknown;
}

}  // namespace orvane::decode
