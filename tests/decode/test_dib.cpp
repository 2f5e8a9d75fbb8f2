// The DIB decoder on bitmaps built byte by byte here: icon payloads with AND masks (Icon mode) and
// small BMP files for RLE, bit fields, palettes, row order, truncation and the limits (File mode).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/memory_stream.hpp"
#include "decode/formats/dib/dib.hpp"
#include "decode/formats/dib/ico_payload.hpp"
#include "decode/raster_picture.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

struct Dib {
  int32_t width = 1;
  int32_t height = 1;  // picture rows; negative for top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint16_t planes = 1;
  uint32_t header_size = 40;
  std::vector<uint32_t> palette{};  // 0xRRGGBB
  // red, green, blue[, alpha] for 56/108/124-byte headers or after a 40-byte one
  std::vector<uint32_t> masks{};
  std::vector<Bytes> rows{};       // top to bottom, unpadded (or the RLE stream as one "row")
  std::vector<Bytes> mask_rows{};  // icons: AND mask, top to bottom, unpadded
};

Bytes padded(Bytes row) {
  while (row.size() % 4 != 0) row.push_back(0);
  return row;
}

// BITMAPINFOHEADER (or a larger header with the masks inside), palette, pixel rows bottom-up
// (RLE: the stream as given), then the AND mask for icons. File mode adds BITMAPFILEHEADER.
Bytes build(const Dib& dib, DibMode mode) {
  Bytes info;
  put32(info, dib.header_size);
  put32(info, static_cast<uint32_t>(dib.width));
  const int32_t height = mode == DibMode::Icon ? dib.height * 2 : dib.height;
  put32(info, static_cast<uint32_t>(height));
  put16(info, dib.planes);
  put16(info, dib.bits);
  put32(info, dib.compression);
  put32(info, 0);  // image size
  put32(info, 2835);
  put32(info, 2835);
  put32(info, static_cast<uint32_t>(dib.palette.size()));
  put32(info, 0);
  if (dib.header_size > 40) {
    for (size_t i = 0; i < 4; ++i) put32(info, i < dib.masks.size() ? dib.masks[i] : 0);
    info.resize(dib.header_size, 0);
  } else {
    for (uint32_t m : dib.masks) put32(info, m);
  }
  for (uint32_t c : dib.palette) put32(info, c);  // B, G, R, 0 in little-endian order
  Bytes pixels;
  const bool rle = dib.compression == 1 || dib.compression == 2;
  if (rle) {
    for (const auto& r : dib.rows) pixels.insert(pixels.end(), r.begin(), r.end());
  } else if (dib.height < 0) {
    for (const auto& r : dib.rows) {
      Bytes p = padded(r);
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
  } else {
    for (auto r = dib.rows.rbegin(); r != dib.rows.rend(); ++r) {
      Bytes p = padded(*r);
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
  }
  for (auto r = dib.mask_rows.rbegin(); r != dib.mask_rows.rend(); ++r) {
    Bytes p = padded(*r);
    pixels.insert(pixels.end(), p.begin(), p.end());
  }
  Bytes out;
  if (mode == DibMode::File) {
    out = {'B', 'M'};
    put32(out, static_cast<uint32_t>(14 + info.size() + pixels.size()));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(14 + info.size()));
  }
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Result<RgbaImage> decode(const Bytes& bytes, DibMode mode) {
  MemoryBudget budget;
  auto image = decode_dib(bytes, mode, budget);
  EXPECT_EQ(budget.used(), 0u);
  return image;
}

struct Case {
  const char* what;
  Dib dib;
  Bytes rgba;  // top-left first
};

TEST(DibIcon, AndMaskMakesPixelsTransparent) {
  std::vector<uint32_t> grey256;
  for (uint32_t i = 0; i < 256; ++i) grey256.push_back(i * 0x010101);
  // The tables of pictures here are laid out by hand, a few fields a line: clang-format would put
  // each designated initializer on a line of its own.
  // clang-format off
  const std::vector<Case> cases = {
      {"1 bpp",
       {.width = 2, .height = 2, .bits = 1, .palette = {0x000000, 0xFFFFFF},
        .rows = {{0b10000000}, {0b01000000}}, .mask_rows = {{0b10000000}, {0b00000000}}},
       {255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"4 bpp",
       {.width = 3, .height = 1, .bits = 4, .palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
        .rows = {{0x12, 0x30}}, .mask_rows = {{0b01000000}}},
       {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255}},
      {"8 bpp",
       {.width = 2, .height = 1, .bits = 8, .palette = grey256, .rows = {{5, 200}},
        .mask_rows = {{0b10000000}}},
       {5, 5, 5, 0, 200, 200, 200, 255}},
      {"24 bpp",
       {.width = 2, .height = 1, .bits = 24, .rows = {{1, 2, 3, 4, 5, 6}},
        .mask_rows = {{0b01000000}}},
       {3, 2, 1, 255, 6, 5, 4, 0}},
      {"32 bpp with alpha ignores the mask",
       {.width = 2, .height = 1, .bits = 32, .rows = {{10, 20, 30, 128, 1, 2, 3, 0}},
        .mask_rows = {{0b11000000}}},
       {30, 20, 10, 128, 3, 2, 1, 0}},
      {"32 bpp without alpha takes the mask",
       {.width = 2, .height = 1, .bits = 32, .rows = {{10, 20, 30, 0, 1, 2, 3, 0}},
        .mask_rows = {{0b01000000}}},
       {30, 20, 10, 255, 3, 2, 1, 0}},
      {"mask rows padded to 32 bits, width 33",
       {.width = 33, .height = 1, .bits = 1, .palette = {0x000000, 0xFFFFFF},
        .rows = {{0, 0, 0, 0, 0}}, .mask_rows = {{0, 0, 0, 0, 0b10000000}}},
       {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto image = decode(build(c.dib, DibMode::Icon), DibMode::Icon);
    ASSERT_TRUE(image.ok()) << c.what << ": " << image.error();
    EXPECT_EQ(image->width, static_cast<uint32_t>(c.dib.width)) << c.what;
    EXPECT_EQ(image->height, static_cast<uint32_t>(c.dib.height)) << c.what;
    if (!c.rgba.empty()) {
      EXPECT_EQ(image->pixels, c.rgba) << c.what;
    } else {
      for (uint32_t x = 0; x < 33; ++x) EXPECT_EQ(image->pixels[x * 4 + 3], x == 32 ? 0 : 255) << x;
    }
  }
}

TEST(DibIcon, IconTextsForPlanesDepthAndSize) {
  // clang-format off
  const Dib good{.width = 2, .height = 2, .bits = 24, .rows = {Bytes(6, 1), Bytes(6, 2)},
                 .mask_rows = {{0}, {0}}};
  // clang-format on
  Dib planes = good;
  planes.planes = 2;
  Dib depth = good;
  depth.bits = 3;
  Dib wide = good;
  wide.bits = 64;
  Bytes no_mask = build(good, DibMode::Icon);
  no_mask.resize(no_mask.size() - 4);  // last mask row missing
  Bytes short_rows = build(good, DibMode::Icon);
  short_rows.resize(40 + 8 + 3);  // one colour row and part of the next
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {build(planes, DibMode::Icon), TEXT_ICO_TOO_MANY_PLANES},
      {build(depth, DibMode::Icon), TEXT_ICO_TOO_MANY_BITS},
      {build(wide, DibMode::Icon), TEXT_ICO_TOO_MANY_BITS},
      {no_mask, TEXT_ICO_SIZE_MISMATCH},
      {short_rows, TEXT_ICO_SIZE_MISMATCH},
  };
  for (const auto& [bytes, text] : cases) {
    auto image = decode(bytes, DibMode::Icon);
    ASSERT_FALSE(image.ok()) << text;
    EXPECT_EQ(image.error(), text);
  }
  // Planes 0 is tolerated in icons (only more than one plane is refused).
  Dib zero_planes = good;
  zero_planes.planes = 0;
  EXPECT_TRUE(decode(build(zero_planes, DibMode::Icon), DibMode::Icon).ok());
}

TEST(DibFile, CodingsAndLeniencies) {
  const std::vector<uint32_t> three = {0x112233, 0xFF0000, 0x00FF00};
  // clang-format off
  const std::vector<Case> cases = {
      // RLE8, bottom row first: 2 x index 1, EOL; delta (1, 0), 1 x index 2, EOB. The top row
      // and the skipped pixels stay transparent black.
      {"RLE8 with delta and early end",
       {.width = 4, .height = 3, .bits = 8, .compression = 1, .palette = three,
        .rows = {{2, 1, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0,
        255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
      // RLE8 absolute run of 3 (padded to 16 bits), then a stream that just stops.
      {"RLE8 absolute run, cut stream",
       {.width = 3, .height = 1, .bits = 8, .compression = 1, .palette = three,
        .rows = {{0, 3, 2, 1, 0, 0}}},
       {0, 255, 0, 255, 255, 0, 0, 255, 0x11, 0x22, 0x33, 255}},
      // RLE8 whose last row ends with end of line and no end of bitmap: complete.
      {"RLE8 without end of bitmap",
       {.width = 1, .height = 2, .bits = 8, .compression = 1, .palette = three,
        .rows = {{1, 1, 0, 0, 1, 2, 0, 0}}},
       {0, 255, 0, 255, 255, 0, 0, 255}},
      // RLE4: a run alternates its two nibbles.
      {"RLE4 run",
       {.width = 3, .height = 1, .bits = 4, .compression = 2, .palette = three,
        .rows = {{3, 0x12, 0, 1}}},
       {255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {"top-down rows",
       {.width = 1, .height = -2, .bits = 8, .palette = three, .rows = {{1}, {2}}},
       {255, 0, 0, 255, 0, 255, 0, 255}},
      // 5-6-5 bit fields scale exactly: 1/31 of 255 is 8, 2/63 is 8.
      {"16-bit 5-6-5",
       {.width = 3, .height = 1, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
        .rows = {{0xFF, 0xFF, 0x00, 0xF8, 0x41, 0x08}}},
       {255, 255, 255, 255, 255, 0, 0, 255, 8, 8, 8, 255}},
      // V5 header with an alpha mask: alpha is used...
      {"V5 alpha mask",
       {.width = 2, .height = 1, .bits = 32, .compression = 3, .header_size = 124,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
        .rows = {{1, 2, 3, 64, 4, 5, 6, 0}}},
       {3, 2, 1, 64, 6, 5, 4, 0}},
      // ...unless it is zero everywhere.
      {"V5 alpha mask, all zero",
       {.width = 1, .height = 1, .bits = 32, .compression = 3, .header_size = 124,
        .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, .rows = {{1, 2, 3, 0}}},
       {3, 2, 1, 255}},
      {"BI_RGB 32-bit: fourth byte unused",
       {.width = 1, .height = 1, .bits = 32, .rows = {{1, 2, 3, 77}}},
       {3, 2, 1, 255}},
      {"index past a short palette is opaque black",
       {.width = 2, .height = 1, .bits = 8, .palette = {0xFFFFFF, 0x808080}, .rows = {{1, 5}}},
       {128, 128, 128, 255, 0, 0, 0, 255}},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto image = decode(build(c.dib, DibMode::File), DibMode::File);
    ASSERT_TRUE(image.ok()) << c.what << ": " << image.error();
    EXPECT_EQ(image->pixels, c.rgba) << c.what;
  }
}

TEST(DibFile, CorruptDataAndLimits) {
  const std::vector<uint32_t> three = {0x112233, 0xFF0000, 0x00FF00};
  const Dib rgb{.width = 2, .height = 2, .bits = 24, .rows = {Bytes(6, 1), Bytes(6, 2)}};
  Bytes cut = build(rgb, DibMode::File);
  cut.resize(cut.size() - 1);
  Bytes huge = build(Dib{.width = 16385, .height = 1, .bits = 24}, DibMode::File);
  Bytes tall = build(Dib{.width = 1, .height = -16385, .bits = 24}, DibMode::File);
  // clang-format off
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {cut, TEXT_SHORT_READ},
      {huge, TEXT_SIZE_LIMIT},  // refused from the header, before the (missing) pixel rows
      {tall, TEXT_SIZE_LIMIT},
      {build(Dib{.width = 4, .height = 1, .bits = 8, .compression = 1, .palette = three,
                 .rows = {{5, 1, 0, 1}}}, DibMode::File),
       TEXT_BMP_RLE_OVERRUN},
      // RLE8 of three rows that stops after the bottom one, without end of bitmap: cut off.
      {build(Dib{.width = 2, .height = 3, .bits = 8, .compression = 1, .palette = three,
                 .rows = {{2, 1, 0, 0}}}, DibMode::File),
       TEXT_SHORT_READ},
      // The same stopping inside its last row.
      {build(Dib{.width = 2, .height = 1, .bits = 8, .compression = 1, .palette = three,
                 .rows = {{1, 1}}}, DibMode::File),
       TEXT_SHORT_READ},
      {build(Dib{.width = 2, .height = -1, .bits = 8, .compression = 1, .palette = three,
                 .rows = {{0, 1}}}, DibMode::File),
       TEXT_BMP_TOP_DOWN_RLE},
      {build(Dib{.width = 0, .height = 1}, DibMode::File), TEXT_BMP_WIDTH},
      {build(Dib{.width = 1, .height = 1, .planes = 2, .rows = {Bytes(3, 0)}}, DibMode::File),
       TEXT_BMP_PLANES},
      {Bytes{'B', 'A', 0, 0}, TEXT_BMP_NOT_BMP},
      {Bytes{'B', 'M', 0, 0}, TEXT_SHORT_READ},
  };
  // clang-format on
  for (const auto& [bytes, text] : cases) {
    auto image = decode(bytes, DibMode::File);
    ASSERT_FALSE(image.ok()) << text;
    EXPECT_EQ(image.error(), text);
  }
}

TEST(DibFile, WorkingMemoryIsChargedAndGivenBack) {
  const Dib rgb{.width = 8, .height = 1, .bits = 24, .rows = {Bytes(24, 9)}};
  const Bytes bytes = build(rgb, DibMode::File);
  MemoryBudget small(16);  // the 24-byte row buffer does not fit
  auto refused = decode_dib(bytes, DibMode::File, small);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), TEXT_MEMORY_LIMIT);
  EXPECT_EQ(small.used(), 0u);
  MemoryBudget enough(24);
  EXPECT_TRUE(decode_dib(bytes, DibMode::File, enough).ok());
  EXPECT_EQ(enough.used(), 0u);
}

TEST(DibFile, OpenFileAndMemoryAgree) {
  // clang-format off
  const Dib dib{.width = 3, .height = 2, .bits = 4, .palette = {0x000000, 0xFF0000, 0x00FF00},
                .rows = {{0x12, 0x00}, {0x21, 0x10}}};
  // clang-format on
  const Bytes bytes = build(dib, DibMode::File);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(test_support::temporary_stream(),
                                                       std::fclose);
  ASSERT_TRUE(file);
  std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  MemoryBudget budget;
  auto from_file = decode_bmp_file(file.get(), budget);
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  auto from_memory = decode(bytes, DibMode::File);
  ASSERT_TRUE(from_memory.ok());
  EXPECT_EQ(from_file->image.pixels, from_memory->pixels);
  EXPECT_EQ(from_file->orientation, 1);

  // A stream without a file descriptor (fmemopen) reads the same.
  Bytes copy = bytes;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
      orvane::test_support::memory_stream(copy.data(), copy.size()), std::fclose);
  ASSERT_TRUE(stream);
  auto from_stream = decode_bmp_file(stream.get(), budget);
  ASSERT_TRUE(from_stream.ok()) << from_stream.error();
  EXPECT_EQ(from_stream->image.pixels, from_memory->pixels);

  // A file cut short reports the short read.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> cut(test_support::temporary_stream(),
                                                      std::fclose);
  std::fwrite(bytes.data(), 1, bytes.size() - 2, cut.get());
  std::rewind(cut.get());
  auto short_file = decode_bmp_file(cut.get(), budget);
  ASSERT_FALSE(short_file.ok());
  EXPECT_EQ(short_file.error(), TEXT_SHORT_READ);
  EXPECT_EQ(budget.used(), 0u);
}

}  // namespace
}  // namespace orvane::decode
