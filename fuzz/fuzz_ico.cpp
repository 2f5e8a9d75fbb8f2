// Fuzzes the icon directory reader and the icon decoder (PNG and bitmap payloads) on whole icon
// files, and the same bytes through the raster path's stream reader. Invariants checked:
// - a rebuilt stream is 22 bytes plus its entry's data size, starts 00 00 01 00 01 00 and has data
//   offset 22;
// - a decoded picture has the entry's width and height (0 meaning 256) and width x height x 4
// bytes;
// - the raster path's reader gives the same result (text or pixels) as the in-memory path.
//
// Seeds in fuzz/corpus/ico: wiki.ico copied from the shared corpus (ico/rust-ico: 48, 32 and 16 px
// 32-bit bitmap entries with AND masks); the others were written with Python's struct.pack:
// bmp1, bmp4, bmp8, bmp24, bmp32 (one 5 x 3 BITMAPINFOHEADER entry at that depth, palette where
// needed, checkerboard AND mask), bmp16_core (BITMAPCOREHEADER, 16-bit), rle8 (BI_RLE8 entry),
// bitfields32 (BI_BITFIELDS 32-bit), png_grey and png_palette (PngSuite basn0g08 and basn3p04 as
// the one 32 x 32 entry), two_entries (16 x 16 bitmap and a 0 = 256 entry with a PNG header only),
// cursor (type 2), empty_directory (count 0), huge_os2_header (a 16 x 16 entry whose 16-byte
// bitmap header claims 16384 x 16384 pixels; once a 1 GiB allocation, found by this target).
// found/: the inputs under 600 bytes of a 10-minute libFuzzer run, minimised with -merge=1.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "decode/formats/dib/ico.hpp"
#include "decode/formats/dib/ico_directory.hpp"
#include "decode/formats/dib/ico_payload.hpp"
#include "decode/raster_picture.hpp"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

uint32_t read_u32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::decode;
  const std::span<const uint8_t> file(data, size);

  auto stream = extract_best_icon(file);
  std::optional<std::string> memory_error;
  RgbaImage memory_image;
  if (!stream) {
    memory_error = stream.error();
  } else {
    const std::vector<uint8_t>& s = stream.value();
    check(s.size() >= ICO_SINGLE_STREAM_HEADER_SIZE);
    check(s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0 && s[4] == 1 && s[5] == 0);
    check(read_u32le(s.data() + 18) == ICO_SINGLE_STREAM_HEADER_SIZE);
    check(read_u32le(s.data() + 14) == s.size() - ICO_SINGLE_STREAM_HEADER_SIZE);
    const IconDirEntry entry =
        read_icon_dir_entry(std::span<const uint8_t>(s).subspan(6).first<ICO_ENTRY_SIZE>());

    MemoryBudget budget(ICON_DECODE_ALLOWANCE);
    auto image = decode_icon_stream(s, budget);
    if (!image) {
      check(!image.error().empty());
      memory_error = image.error();
    } else {
      check(image->width == entry.pixel_width() && image->height == entry.pixel_height());
      check(image->pixels.size() == uint64_t{image->width} * image->height * 4);
      memory_image = std::move(image).value();
    }
  }

  // The raster path reads the same bytes from an open file under the raster allowance; with that
  // allowance far above any input here, both paths must agree.
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  std::FILE* memory_file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (memory_file == nullptr) return 0;
  MemoryBudget raster_budget;
  auto picture = decode_ico_file(memory_file, raster_budget);
  std::fclose(memory_file);
  if (memory_error) {
    check(!picture.ok() && picture.error() == *memory_error);
  } else {
    check(picture.ok() && picture->orientation == 1);
    check(picture->image.width == memory_image.width &&
          picture->image.height == memory_image.height);
    check(picture->image.pixels == memory_image.pixels);
  }
  return 0;
}
