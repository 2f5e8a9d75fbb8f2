// The icon directory reader: validates an ICO file's header and directory, picks the best entry
// and rebuilds a one-entry icon stream around its data. Pure: reads only the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

inline constexpr size_t ICO_HEADER_SIZE = 6;
inline constexpr size_t ICO_ENTRY_SIZE = 16;
// Header plus one directory entry: where the payload starts in a rebuilt stream.
inline constexpr size_t ICO_SINGLE_STREAM_HEADER_SIZE = ICO_HEADER_SIZE + ICO_ENTRY_SIZE;

// One 16-byte ICONDIRENTRY, fields as stored (little-endian on disk).
struct IconDirEntry {
  uint8_t width = 0;   // 0 means 256
  uint8_t height = 0;  // 0 means 256
  uint8_t color_count = 0;
  uint8_t reserved = 0;
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  uint32_t data_size = 0;
  uint32_t data_offset = 0;

  uint32_t pixel_width() const { return width == 0 ? 256u : width; }
  uint32_t pixel_height() const { return height == 0 ? 256u : height; }
  uint32_t area() const { return pixel_width() * pixel_height(); }
};

// Reads the entry from its 16 bytes.
IconDirEntry read_icon_dir_entry(std::span<const uint8_t, ICO_ENTRY_SIZE> bytes);

// The rebuilt stream of the best entry: 00 00 01 00 01 00, the chosen entry with its data offset
// set to 22, then its data. The best entry has the largest area, then the most bits per pixel,
// then the latest position in the directory. Fails with one of the four TEXT_ICO_* texts.
Result<std::vector<uint8_t>> extract_best_icon(std::span<const uint8_t> file);

}  // namespace orvane::decode
