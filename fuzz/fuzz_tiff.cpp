// Fuzzes the TIFF decoder (libtiff over an fmemopen stream, our sample reader and libtiff's RGBA
// interface). Invariants checked:
// - a decoded picture has sides of 1 to MAX_IMAGE_SIDE, width x height x 4 bytes and an
//   orientation of 1 to 8; a failure has a non-empty one-line text;
// - every working-memory charge is given back.
//
// Seeds in fuzz/corpus/tiff, written with libtiff (TIFFWriteScanline / TIFFWriteTile) by a
// throwaway generator: grey8_none, grey12_none, rgb8_lzw_predictor (predictor 2),
// palette4_packbits, grey16_deflate_tiled (16 x 16 tiles), float32_predictor3, cmyk8,
// rgba8_planar_assoc (separate planes, associated alpha), lab8_orientation6 (CIE L*a*b*, through
// the RGBA interface, Orientation 6), bilevel_g4 (CCITT G4, min-is-white), ycbcr_jpeg (JPEG,
// YCbCr 2 x 2 subsampling).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decode/formats/tiff/tiff.hpp"
#include "decode/raster_picture.hpp"

using namespace orvane::decode;

namespace {
void check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!file) return 0;
  MemoryBudget budget;
  auto picture = decode_tiff_file(file, budget);
  std::fclose(file);
  check(budget.used() == 0);
  if (picture.ok()) {
    const RgbaImage& image = picture->image;
    check(image.width >= 1 && image.width <= MAX_IMAGE_SIDE);
    check(image.height >= 1 && image.height <= MAX_IMAGE_SIDE);
    check(image.pixels.size() == size_t{image.width} * image.height * 4);
    check(picture->orientation >= 1 && picture->orientation <= 8);
  } else {
    check(!picture.error().empty());
    check(picture.error().find('\n') == std::string::npos);
  }
  return 0;
}
