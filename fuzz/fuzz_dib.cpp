// Fuzzes the DIB decoder in both modes. The first byte picks the mode (even: BMP file, odd: ICO
// bitmap payload); the rest is the data. Invariants checked:
// - a decoded picture has sides of 1 to MAX_IMAGE_SIDE and width x height x 4 bytes;
// - every working-memory charge is given back;
// - in file mode, the open-file reader (fmemopen stream, read row by row) gives the same picture or
//   the same text as the in-memory reader (compared by size and hash, so that only one picture of
//   up to 16384 x 16384 is held at a time: a 200-byte RLE file may well describe one).
//
// Seeds in fuzz/corpus/dib, written byte by byte with Python (struct.pack of the headers):
// file_pal1 (3 x 2, 1 bpp), file_pal4_rle (RLE4 with EOL, delta and an absolute run),
// file_pal8_rle_delta (RLE8 with delta, absolute run and end of bitmap), file_rgb16_565 (bit
// fields), file_rgb24_topdown (negative height), file_rgba32_v5 (124-byte header, alpha mask),
// file_os2_core (12-byte header, 3-byte palette), file_rgb24_rle24_os2 (64-byte OS/2 header,
// RLE24), file_png_embedded (BI_PNG: a 2 x 2 PNG made with zlib in place of the rows);
// icon_pal1_mask, icon_pal4_mask, icon_rgb24_mask (AND masks) and icon_rgba32 (own alpha).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/formats/dib/dib.hpp"
#include "decode/raster_picture.hpp"

using namespace orvane::decode;

namespace {
void check(bool condition) {
  if (!condition) __builtin_trap();
}

void check_picture(const RgbaImage& image) {
  check(image.width >= 1 && image.width <= MAX_IMAGE_SIDE);
  check(image.height >= 1 && image.height <= MAX_IMAGE_SIDE);
  check(image.pixels.size() == size_t{image.width} * image.height * 4);
}

// FNV-1a style mixing of the size and the pixels, eight bytes at a time (pixel buffers are a
// multiple of 4 bytes; a last half word is mixed on its own).
uint64_t fingerprint(const RgbaImage& image) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix((uint64_t{image.width} << 32) | image.height);
  const size_t words = image.pixels.size() / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t v;
    std::memcpy(&v, image.pixels.data() + i * 8, 8);
    mix(v);
  }
  for (size_t i = words * 8; i < image.pixels.size(); ++i) mix(image.pixels[i]);
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DibMode mode = data[0] % 2 == 0 ? DibMode::File : DibMode::Icon;
  std::vector<uint8_t> bytes(data + 1, data + size);

  MemoryBudget budget;
  bool decoded = false;
  uint64_t hash = 0;
  std::string error;
  {
    auto image = decode_dib(bytes, mode, budget);
    check(budget.used() == 0);
    decoded = image.ok();
    if (decoded) {
      check_picture(*image);
      hash = fingerprint(*image);
    } else {
      error = image.error();
      check(!error.empty());
    }
  }
  if (mode == DibMode::Icon || bytes.empty()) return 0;

  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!file) return 0;
  MemoryBudget file_budget;
  auto picture = decode_bmp_file(file, file_budget);
  std::fclose(file);
  check(file_budget.used() == 0);
  check(picture.ok() == decoded);
  if (picture.ok()) {
    check(picture->orientation == 1);
    check(fingerprint(picture->image) == hash);
  } else {
    check(picture.error() == error);
  }
  return 0;
}
