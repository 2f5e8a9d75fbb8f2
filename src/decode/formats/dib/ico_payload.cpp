#include "decode/formats/dib/ico_payload.hpp"

#include <algorithm>
#include <string>

#include "decode/formats/dib/dib.hpp"
#include "decode/formats/dib/ico_directory.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The signature and the IHDR chunk (length, type, 13 data bytes, CRC) that must follow it (PNG
// 1.2, section 5.2 and 11.2.2).
constexpr size_t PNG_HEADER_SIZE = 8 + 4 + 4 + 13 + 4;
constexpr uint8_t IHDR_TYPE[4] = {'I', 'H', 'D', 'R'};

constexpr size_t BITMAPCOREHEADER_SIZE = 12;
// The OS/2 2.x header may stop after the bit count.
constexpr size_t SHORTEST_32_BIT_HEADER_SIZE = 16;

uint16_t read_u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t read_u32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t read_u32be(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

std::string size_text(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

Error png_mismatch(const IconDirEntry& entry, uint64_t width, uint64_t height) {
  return make_error(TEXT_ICO_PNG_SIZE_ENTRY + size_text(entry.pixel_width(), entry.pixel_height()) +
                    TEXT_ICO_PNG_SIZE_PNG + size_text(width, height) + TEXT_ICO_PNG_SIZE_END);
}

bool starts_with_png_signature(std::span<const uint8_t> payload) {
  return payload.size() >= sizeof PNG_SIGNATURE &&
         std::equal(std::begin(PNG_SIGNATURE), std::end(PNG_SIGNATURE), payload.begin());
}

Result<RgbaImage> decode_png_payload(const IconDirEntry& entry, std::span<const uint8_t> payload,
                                     MemoryBudget& budget, ColourTag* colour) {
  if (payload.size() < PNG_HEADER_SIZE) return make_error(TEXT_ICO_PNG_TOO_SHORT);
  // The sides come from IHDR before any pixel data is inflated, so a payload that claims more
  // than the entry's at most 256 x 256 pixels is never decoded.
  if (std::equal(std::begin(IHDR_TYPE), std::end(IHDR_TYPE), payload.begin() + 12)) {
    const uint32_t width = read_u32be(payload.data() + 16);
    const uint32_t height = read_u32be(payload.data() + 20);
    if (width != entry.pixel_width() || height != entry.pixel_height()) {
      return png_mismatch(entry, width, height);
    }
  }
  ORVANE_TRY(RgbaImage image, decode_png_memory(payload, budget, colour));
  if (image.width != entry.pixel_width() || image.height != entry.pixel_height()) {
    return png_mismatch(entry, image.width, image.height);
  }
  return image;
}

// The fields of the bitmap header that the entry is checked against.
struct BitmapHeaderFields {
  int64_t width = 0;
  int64_t height = 0;  // colour rows plus AND-mask rows
  uint16_t planes = 0;
  uint16_t bit_count = 0;
};

// BITMAPCOREHEADER (12 bytes, 16-bit sides) or any longer header (OS/2 2.x with 16 or 64 bytes,
// BITMAPINFOHEADER and its V2 to V5 successors), which all begin with the same 16 bytes: size,
// signed 32-bit width and height, planes, bit count. False when the payload is too short for the
// fields or the size is none of these; the bitmap decoder then refuses the header in its own words.
bool read_bitmap_header(std::span<const uint8_t> payload, BitmapHeaderFields& out) {
  if (payload.size() < 4) return false;
  const uint32_t header_size = read_u32le(payload.data());
  if (header_size == BITMAPCOREHEADER_SIZE && payload.size() >= BITMAPCOREHEADER_SIZE) {
    out.width = read_u16le(payload.data() + 4);
    out.height = read_u16le(payload.data() + 6);
    out.planes = read_u16le(payload.data() + 8);
    out.bit_count = read_u16le(payload.data() + 10);
    return true;
  }
  if (header_size >= SHORTEST_32_BIT_HEADER_SIZE && payload.size() >= SHORTEST_32_BIT_HEADER_SIZE) {
    out.width = static_cast<int32_t>(read_u32le(payload.data() + 4));
    out.height = static_cast<int32_t>(read_u32le(payload.data() + 8));
    out.planes = read_u16le(payload.data() + 12);
    out.bit_count = read_u16le(payload.data() + 14);
    return true;
  }
  return false;
}

bool supported_bit_count(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

Result<RgbaImage> decode_bitmap_payload(const IconDirEntry& entry, std::span<const uint8_t> payload,
                                        MemoryBudget& budget, ColourTag* colour) {
  // An icon entry has one colour plane (0 is written by some tools) and at most 32 bits per pixel;
  // in cursors the same two fields hold the hotspot, hence the wording of the texts.
  if (entry.planes > 1) return make_error(TEXT_ICO_TOO_MANY_PLANES);
  if (entry.bits_per_pixel > 32) return make_error(TEXT_ICO_TOO_MANY_BITS);
  // The sides are checked before the bitmap decoder sees the payload, so a header that claims a
  // large picture costs no allocation: an entry is at most 256 x 256 pixels.
  BitmapHeaderFields header;
  if (read_bitmap_header(payload, header)) {
    if (header.planes > 1) return make_error(TEXT_ICO_TOO_MANY_PLANES);
    if (!supported_bit_count(header.bit_count)) return make_error(TEXT_ICO_TOO_MANY_BITS);
    // The bitmap's height counts the colour rows and the AND-mask rows below them.
    if (header.width != entry.pixel_width() || header.height != 2 * int64_t{entry.pixel_height()}) {
      return make_error(TEXT_ICO_SIZE_MISMATCH);
    }
  }
  ORVANE_TRY(RgbaImage image, decode_dib(payload, DibMode::Icon, budget, colour));
  if (image.width != entry.pixel_width() || image.height != entry.pixel_height()) {
    return make_error(TEXT_ICO_SIZE_MISMATCH);
  }
  return image;
}

}  // namespace

Result<RgbaImage> decode_icon_stream(std::span<const uint8_t> stream, MemoryBudget& budget,
                                     ColourTag* colour) {
  constexpr uint8_t SINGLE_HEADER[ICO_HEADER_SIZE] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
  if (stream.size() < ICO_SINGLE_STREAM_HEADER_SIZE ||
      !std::equal(std::begin(SINGLE_HEADER), std::end(SINGLE_HEADER), stream.begin())) {
    return make_error(TEXT_ICO_BAD_HEADER);
  }
  const IconDirEntry entry =
      read_icon_dir_entry(stream.subspan(ICO_HEADER_SIZE).first<ICO_ENTRY_SIZE>());
  const auto payload = stream.subspan(ICO_SINGLE_STREAM_HEADER_SIZE);
  if (entry.data_offset != ICO_SINGLE_STREAM_HEADER_SIZE || entry.data_size != payload.size()) {
    return make_error(TEXT_ICO_BAD_IMAGE);
  }
  if (starts_with_png_signature(payload)) return decode_png_payload(entry, payload, budget, colour);
  return decode_bitmap_payload(entry, payload, budget, colour);
}

}  // namespace orvane::decode
