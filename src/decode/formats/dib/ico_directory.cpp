/*
 * Walks the directory once, comparing entries by area and depth, then copies the winner and its
 * bytes into a new buffer. Sizes are checked against the file before the bytes they cover are
 * read: the header, then the whole directory, then the winner's data. The data ranges of losing
 * entries are not checked, so a bad one does not reject the file.
 */
#include "decode/formats/dib/ico_directory.hpp"

#include <algorithm>

namespace orvane::decode {
namespace {

uint16_t read_u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t read_u32le(const uint8_t* p) {
  // Widening before the shift matters: a top byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void write_u32le(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// The ICONDIR of an icon: reserved 0, type 1. Cursors (type 2) are refused with everything else.
constexpr uint8_t ICON_SIGNATURE[4] = {0x00, 0x00, 0x01, 0x00};
constexpr size_t ENTRY_OFFSET_FIELD = 12;

}  // namespace

IconDirEntry read_icon_dir_entry(std::span<const uint8_t, ICO_ENTRY_SIZE> bytes) {
  const uint8_t* p = bytes.data();
  IconDirEntry entry;
  entry.width = p[0];
  entry.height = p[1];
  entry.color_count = p[2];
  entry.reserved = p[3];
  entry.planes = read_u16le(p + 4);
  entry.bits_per_pixel = read_u16le(p + 6);
  entry.data_size = read_u32le(p + 8);
  entry.data_offset = read_u32le(p + ENTRY_OFFSET_FIELD);
  return entry;
}

Result<std::vector<uint8_t>> extract_best_icon(std::span<const uint8_t> file) {
  const uint64_t length = file.size();
  if (length < ICO_HEADER_SIZE ||
      !std::equal(std::begin(ICON_SIGNATURE), std::end(ICON_SIGNATURE), file.begin())) {
    return make_error(TEXT_ICO_BAD_HEADER);
  }
  const uint64_t count = read_u16le(file.data() + 4);
  // Three entries need 6 + 48 = 54 bytes. This makes entry_bytes valid for indexes below count; a
  // count of 0 passes here and is refused next, before entry 0 is read.
  if (ICO_HEADER_SIZE + ICO_ENTRY_SIZE * count > length) return make_error(TEXT_ICO_BAD_DIRECTORY);
  if (count == 0) return make_error(TEXT_ICO_NO_IMAGES);

  auto entry_bytes = [&](uint64_t index) {
    return file.subspan(ICO_HEADER_SIZE + ICO_ENTRY_SIZE * index).first<ICO_ENTRY_SIZE>();
  };
  // A stored width and height of 0 give 65536 pixels and beat 48x48 with 2304.
  uint64_t best_index = 0;
  IconDirEntry best = read_icon_dir_entry(entry_bytes(0));
  for (uint64_t i = 1; i < count; ++i) {
    const IconDirEntry entry = read_icon_dir_entry(entry_bytes(i));
    // Greater-or-equal depth on an equal area: the later entry wins a full tie.
    if (entry.area() > best.area() ||
        (entry.area() == best.area() && entry.bits_per_pixel >= best.bits_per_pixel)) {
      best = entry;
      best_index = i;
    }
  }

  // Both fields are 32-bit, so their sum cannot overflow 64 bits.
  const uint64_t data_end = uint64_t{best.data_offset} + uint64_t{best.data_size};
  if (data_end > length) return make_error(TEXT_ICO_BAD_IMAGE);

  // The range check above bounds this allocation to the file's length plus 22 bytes.
  std::vector<uint8_t> stream(ICO_SINGLE_STREAM_HEADER_SIZE + size_t{best.data_size});
  const uint8_t single_header[ICO_HEADER_SIZE] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
  std::copy(std::begin(single_header), std::end(single_header), stream.begin());
  const auto chosen = entry_bytes(best_index);
  std::copy(chosen.begin(), chosen.end(), stream.begin() + ICO_HEADER_SIZE);
  // The copied offset still refers to the source file; decode_icon_stream accepts only 22, where
  // the data now begins.
  write_u32le(stream.data() + ICO_HEADER_SIZE + ENTRY_OFFSET_FIELD,
              static_cast<uint32_t>(ICO_SINGLE_STREAM_HEADER_SIZE));
  const auto data = file.subspan(best.data_offset, best.data_size);
  std::copy(data.begin(), data.end(), stream.begin() + ICO_SINGLE_STREAM_HEADER_SIZE);
  return stream;
}

}  // namespace orvane::decode
