// EXIF orientation reader. An EXIF block is a TIFF structure (TIFF 6.0 section 2 / EXIF 2.3
// section 4.5): byte-order mark "II" or "MM", the number 42, the offset of IFD0, then IFD0's
// 12-byte entries. Every read is checked against the block's end; anything that does not add up
// yields orientation 1.
#include <cstring>

#include "decode/exif.hpp"

namespace orvane::decode {
namespace {

constexpr uint16_t ORIENTATION_TAG = 0x0112;
constexpr uint16_t TYPE_SHORT = 3;

class TiffReader {
 public:
  TiffReader(std::span<const uint8_t> data, bool little_endian)
      : data_(data), little_endian_(little_endian) {}

  bool read16(uint64_t offset, uint16_t& out) const {
    if (offset > data_.size() || data_.size() - offset < 2) return false;
    const uint8_t* p = data_.data() + offset;
    out = little_endian_ ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                         : static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
  }
  bool read32(uint64_t offset, uint32_t& out) const {
    if (offset > data_.size() || data_.size() - offset < 4) return false;
    const uint8_t* p = data_.data() + offset;
    out = little_endian_ ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                            (uint32_t{p[3]} << 24))
                         : ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                            (uint32_t{p[2]} << 8) | uint32_t{p[3]});
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  bool little_endian_;
};

}  // namespace

uint16_t exif_orientation(std::span<const uint8_t> exif) {
  static constexpr uint8_t EXIF_PREFIX[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= sizeof EXIF_PREFIX && std::memcmp(exif.data(), EXIF_PREFIX, 6) == 0) {
    exif = exif.subspan(sizeof EXIF_PREFIX);
  }
  if (exif.size() < 8) return 1;
  bool little_endian;
  if (exif[0] == 'I' && exif[1] == 'I') {
    little_endian = true;
  } else if (exif[0] == 'M' && exif[1] == 'M') {
    little_endian = false;
  } else {
    return 1;
  }
  const TiffReader reader(exif, little_endian);
  uint16_t magic = 0;
  uint32_t ifd0 = 0;
  if (!reader.read16(2, magic) || magic != 42 || !reader.read32(4, ifd0)) return 1;
  uint16_t count = 0;
  if (!reader.read16(ifd0, count)) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = uint64_t{ifd0} + 2 + uint64_t{i} * 12;
    uint16_t tag = 0, type = 0;
    uint32_t value_count = 0;
    if (!reader.read16(entry, tag) || !reader.read16(entry + 2, type) ||
        !reader.read32(entry + 4, value_count)) {
      return 1;
    }
    if (tag != ORIENTATION_TAG) continue;
    // A single SHORT sits left-justified in the 4-byte value field.
    uint16_t value = 0;
    if (type != TYPE_SHORT || value_count < 1 || !reader.read16(entry + 8, value)) return 1;
    return value >= 1 && value <= 8 ? value : uint16_t{1};
  }
  return 1;
}

}  // namespace orvane::decode
