// Fuzzes the PNG file reader against libspng: the whole-file reader (libdeflate's inflate, our own
// chunk walk and row filters) must take only files libspng decodes, and give libspng's picture,
// colour description and orientation for each; decode_png_file, which falls back to libspng, must
// always end in a picture or a non-empty text. An input whose first byte is odd has every
// chunk's CRC-32 made right first (the rest of the bytes are the file), so that mutated image data
// gets past the checksums to the inflate and the row filters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "decode/formats/png/png.hpp"
#include "decode/formats/png/png_image_data.hpp"

using namespace orvane::decode;

namespace {

template <typename Read>
auto read_bytes(std::vector<uint8_t>& bytes, Read read) {
  // fmemopen takes a non-const buffer even for reading.
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!file) std::abort();
  MemoryBudget budget;
  auto result = read(file, budget);
  std::fclose(file);
  return result;
}

uint32_t big_endian_32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void make_crcs_right(std::vector<uint8_t>& bytes) {
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const uint32_t length = big_endian_32(bytes.data() + at);
    if (length > bytes.size() - at - 12) return;
    const auto crc =
        static_cast<uint32_t>(crc32(0, bytes.data() + at + 4, static_cast<uInt>(length) + 4));
    uint8_t* stored = bytes.data() + at + 8 + length;
    for (int i = 0; i < 4; ++i) stored[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += size_t{length} + 12;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0) make_crcs_right(bytes);
  auto whole = read_bytes(bytes, decode_png_whole_file);
  auto libspng = read_bytes(bytes, decode_png_file_with_libspng);
  auto either = read_bytes(bytes, decode_png_file);
  if (!either.ok() && either.error().empty()) std::abort();
  if (either.ok() != libspng.ok()) std::abort();
  if (whole) {
    if (!libspng.ok()) std::abort();
    const RasterPicture& a = *whole;
    const RasterPicture& b = *libspng;
    if (a.image.width != b.image.width || a.image.height != b.image.height ||
        a.image.pixels != b.image.pixels || a.orientation != b.orientation ||
        a.colour.icc != b.colour.icc || a.colour.png_gamma != b.colour.png_gamma ||
        a.colour.png_chromaticities != b.colour.png_chromaticities ||
        a.colour.grey != b.colour.grey) {
      std::abort();
    }
  }
  return 0;
}
