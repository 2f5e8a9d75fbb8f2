// The format table and its lookups: the rows, the signatures, the extensions and the path choice.
#include "decode/format_table.hpp"

#include <array>
#include <cstring>

#include "base/file_names.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "decode/formats/dib/dib.hpp"
#include "decode/formats/dib/ico.hpp"
#include "decode/formats/gif/gif.hpp"
#include "decode/formats/jpeg/jpeg.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/formats/tiff/tiff.hpp"
#include "decode/formats/webp/webp.hpp"

namespace orvane::decode {
namespace {

bool starts_with(std::span<const uint8_t> head, const char* signature, size_t length,
                 size_t at = 0) {
  return head.size() >= at + length && std::memcmp(head.data() + at, signature, length) == 0;
}

// Signatures: PNG's eight bytes, JPEG's SOI and the first marker's 0xff, GIF87a/89a, RIFF....WEBP,
// TIFF's II*\0 / MM\0*, BMP's BM, and ICO's reserved 0 and type 1 (a cursor, type 2, is not one).
bool png_signature(std::span<const uint8_t> head) {
  return starts_with(head, "\x89PNG\r\n\x1a\n", 8);
}
bool jpeg_signature(std::span<const uint8_t> head) { return starts_with(head, "\xff\xd8\xff", 3); }
bool gif_signature(std::span<const uint8_t> head) {
  return starts_with(head, "GIF87a", 6) || starts_with(head, "GIF89a", 6);
}
bool webp_signature(std::span<const uint8_t> head) {
  return starts_with(head, "RIFF", 4) && starts_with(head, "WEBP", 4, 8);
}
bool tiff_signature(std::span<const uint8_t> head) {
  return starts_with(head, "II*\0", 4) || starts_with(head, "MM\0*", 4);
}
bool bmp_signature(std::span<const uint8_t> head) { return starts_with(head, "BM", 2); }
bool ico_signature(std::span<const uint8_t> head) { return starts_with(head, "\0\0\1\0", 4); }

// A JPEG is decoded at the DCT scale that covers its display copy, and one larger than the
// largest texture at the scale that covers that texture; a WebP still picture is reduced by
// libwebp as its rows come out.
constexpr DecodeToSize JPEG_TO_SIZE{decode_jpeg_display_copy, nullptr, true};
constexpr DecodeToSize WEBP_TO_SIZE{decode_webp_display_copy, webp_still_picture, false};

constexpr std::string_view JPEG_EXTENSIONS[] = {"jpg", "jpeg"};
constexpr std::string_view PNG_EXTENSIONS[] = {"png"};
constexpr std::string_view GIF_EXTENSIONS[] = {"gif"};
constexpr std::string_view BMP_EXTENSIONS[] = {"bmp"};
constexpr std::string_view TIFF_EXTENSIONS[] = {"tif", "tiff"};
constexpr std::string_view WEBP_EXTENSIONS[] = {"webp"};
constexpr std::string_view ICO_EXTENSIONS[] = {"ico"};
constexpr std::string_view SVG_EXTENSIONS[] = {"svg"};

// No two signatures match the same bytes, so the order of the rows is the order of the dialog's
// filter only.
constexpr Format FORMATS[] = {
    {"JPEG", JPEG_EXTENSIONS, jpeg_signature, DecodePath::Raster, decode_jpeg_file, &JPEG_TO_SIZE},
    {"PNG", PNG_EXTENSIONS, png_signature, DecodePath::Raster, decode_png_file, nullptr},
    {"GIF", GIF_EXTENSIONS, gif_signature, DecodePath::Gif, decode_gif_first_frame, nullptr},
    {"BMP", BMP_EXTENSIONS, bmp_signature, DecodePath::Raster, decode_bmp_file, nullptr},
    {"TIFF", TIFF_EXTENSIONS, tiff_signature, DecodePath::Raster, decode_tiff_file, nullptr},
    {"WebP", WEBP_EXTENSIONS, webp_signature, DecodePath::Raster, decode_webp_file, &WEBP_TO_SIZE},
    {"ICO", ICO_EXTENSIONS, ico_signature, DecodePath::Icon, decode_ico_file, nullptr},
    {"SVG", SVG_EXTENSIONS, nullptr, DecodePath::Svg, nullptr, nullptr},
};

constexpr size_t extension_count() {
  size_t count = 0;
  for (const Format& format : FORMATS) count += format.extensions.size();
  return count;
}

constexpr std::array<std::string_view, extension_count()> EXTENSIONS = [] {
  std::array<std::string_view, extension_count()> all{};
  size_t at = 0;
  for (const Format& format : FORMATS) {
    for (std::string_view extension : format.extensions) all[at++] = extension;
  }
  return all;
}();

}  // namespace

std::span<const Format> formats() { return FORMATS; }

std::span<const std::string_view> format_extensions() { return EXTENSIONS; }

const Format* sniff_format(std::span<const uint8_t> head) {
  for (const Format& format : FORMATS) {
    if (format.signature && format.signature(head)) return &format;
  }
  return nullptr;
}

const Format* format_for_extension(std::string_view extension) {
  for (const Format& format : FORMATS) {
    for (std::string_view entry : format.extensions) {
      if (equals_ascii_folded(extension, entry)) return &format;
    }
  }
  return nullptr;
}

std::string dispatch_extension(const std::filesystem::path& path) {
  const std::string text = path_to_utf8(path);
  const auto extension = extension_of_name(file_name_of(text));
  if (!extension) return {};
  return ascii_lowercase(utf8_lossy(*extension));
}

DecodePath decode_path_for(const std::filesystem::path& path) {
  const Format* format = format_for_extension(dispatch_extension(path));
  return format ? format->path : DecodePath::Raster;
}

}  // namespace orvane::decode
