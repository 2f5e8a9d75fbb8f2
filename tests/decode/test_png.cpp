// The PNG decoder: file and memory readers agree, eXIf orientation, limits and error texts.
#include <gtest/gtest.h>

#include "common/corpus.hpp"
#include "common/memory_stream.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/raster_picture.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;
const fs::path PNGSUITE = test_support::corpus_path("pngsuite/png");

// Runs the file reader over bytes held in memory. The bytes come in by value because the stream is
// given their mutable storage, and the parameter outlives the stream, which is closed before the
// return. Callers look at the result after that, so it must not depend on the stream. A small
// budget lets a test provoke the memory refusal.
Result<RasterPicture> decode_file_bytes(std::vector<uint8_t> bytes,
                                        uint64_t budget = DECODE_MEMORY_LIMIT) {
  std::FILE* file = orvane::test_support::memory_stream(bytes.data(), bytes.size());
  MemoryBudget allowance(budget);
  auto result = decode_png_file(file, allowance);
  std::fclose(file);
  return result;
}

TEST(PngDecoder, MemoryReaderMatchesFileReader) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  // Palette, palette with tRNS, grey 16-bit, RGBA 16-bit interlaced, grey 1-bit interlaced.
  for (const char* name : {"basn3p08.png", "tbrn2c08.png", "tp1n3p08.png", "basn0g16.png",
                           "basi6a16.png", "basi0g01.png", "s01i3p01.png"}) {
    const std::vector<uint8_t> bytes = read_bytes(PNGSUITE / name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto from_file = decode_file_bytes(bytes);
    // A budget of its own, so what the file reader charged cannot count against the memory reader.
    MemoryBudget budget;
    ColourTag colour;
    // The memory reader returns the bare image and writes the colour description through a
    // pointer, while the file reader keeps both in one picture; hence the field by field
    // comparison.
    auto from_memory = decode_png_memory(bytes, budget, &colour);
    ASSERT_TRUE(from_file.ok()) << name << ": " << from_file.error();
    ASSERT_TRUE(from_memory.ok()) << name << ": " << from_memory.error();
    EXPECT_EQ(from_file->colour.converted, colour.converted) << name;
    EXPECT_EQ(from_file->colour.png_gamma, colour.png_gamma) << name;
    EXPECT_EQ(from_file->image.width, from_memory->width) << name;
    EXPECT_EQ(from_file->image.height, from_memory->height) << name;
    EXPECT_EQ(from_file->image.pixels, from_memory->pixels) << name;
  }
}

TEST(PngDecoder, TransparencyAndBitDepthsReachRgba8) {
  struct Case {
    const char* name;
    uint8_t color_type, bit_depth;
    std::vector<uint8_t> samples;  // rows of two pixels (one unless told), PNG sample order
    std::vector<uint8_t> expected;
    // A case may leave out height and trns, but one that sets trns must spell out the height
    // before it, since the members are filled in order.
    uint32_t height = 1;
    std::optional<spng_trns> trns = std::nullopt;
  };
  // Equals the second pixel of the last case, so only that pixel gets alpha 0; its colour stays 4,
  // 5, 6 and the first pixel stays opaque.
  spng_trns transparent_rgb{};
  transparent_rgb.red = 4;
  transparent_rgb.green = 5;
  transparent_rgb.blue = 6;
  // Samples below 8 bits are packed from the high bits down and scaled to the full range: at 2
  // bits, 0b01110000 holds 1 and 3, which become 1 * 85 = 85 and 3 * 85 = 255, and the low four
  // bits are padding.
  const Case cases[] = {
      {"grey 8", SPNG_COLOR_TYPE_GRAYSCALE, 8, {0, 200}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"grey 2", SPNG_COLOR_TYPE_GRAYSCALE, 2, {0b01110000}, {85, 85, 85, 255, 255, 255, 255, 255}},
      {"grey alpha 8",
       SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
       8,
       {10, 20, 30, 40},
       {10, 10, 10, 20, 30, 30, 30, 40}},
      {"rgb 8", SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgb 8, three rows",
       SPNG_COLOR_TYPE_TRUECOLOR,
       8,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
        10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255},
       3},
      {"rgb 8 with a transparent colour",
       SPNG_COLOR_TYPE_TRUECOLOR,
       8,
       {1, 2, 3, 4, 5, 6},
       {1, 2, 3, 255, 4, 5, 6, 0},
       1,
       transparent_rgb},
  };
  for (const Case& c : cases) {
    PngOptions options;
    options.width = 2;
    options.height = c.height;
    options.trns = c.trns;
    options.color_type = c.color_type;
    options.bit_depth = c.bit_depth;
    options.samples = c.samples;
    auto result = decode_file_bytes(encode_png(options));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result->image.pixels, c.expected) << c.name;
  }
}

TEST(PngDecoder, OrientationFromExif) {
  const RgbaImage image = pattern_image(6, 4, true);
  for (uint16_t value : {uint16_t{1}, uint16_t{2}, uint16_t{6}, uint16_t{7}}) {
    // The flag is true for values 1 and 2 and false for 6 and 7, so both forms of the Exif block
    // are read.
    auto result =
        decode_file_bytes(encode_png_rgba(image, exif_with_orientation(value, value < 5)));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->orientation, value);
    // The decoder only reports the orientation: even for 6 and 7, which swap width and height when
    // shown, the pixels come back as stored.
    EXPECT_EQ(result->image.pixels, image.pixels);
  }
  auto plain = decode_file_bytes(encode_png_rgba(image));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->orientation, 1);
}

TEST(PngDecoder, BrokenFilesGiveLibspngTextsSilently) {
  const std::vector<uint8_t> good = encode_png_rgba(pattern_image(64, 64));
  std::vector<uint8_t> truncated(good.begin(),
                                 good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<uint8_t> bad_signature = good;
  bad_signature[1] = 'Q';
  std::vector<uint8_t> bad_crc = good;
  bad_crc[29] ^= 0xFF;  // the IHDR checksum (8 signature + 4 length + 4 type + 13 data bytes)
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const Case cases[] = {
      {"truncated", truncated, SPNG_IO_EOF},
      {"signature", bad_signature, SPNG_ESIGNATURE},
      {"IHDR checksum", bad_crc, SPNG_ECHUNK_CRC},
      {"empty", {}, SPNG_IO_EOF},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Both readers run inside one capture, so a warning printed by either of them fails the case.
    auto from_file = decode_file_bytes(c.bytes);
    MemoryBudget budget;
    auto from_memory = decode_png_memory(c.bytes, budget);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    ASSERT_FALSE(from_file.ok()) << c.name;
    EXPECT_EQ(from_file.error(), spng_strerror(c.code)) << c.name;
    // Only the failure is required of the memory reader; its text is not compared.
    EXPECT_FALSE(from_memory.ok()) << c.name;
  }
}

TEST(PngDecoder, EndChunkMayBeMissingChecksumsMayNot) {
  const RgbaImage image = pattern_image(20, 10, true);
  const std::vector<uint8_t> good = encode_png_rgba(image);
  // IEND is the last 12 bytes; the IDAT checksum sits right before it.
  std::vector<uint8_t> no_end(good.begin(), good.end() - 12);
  auto without_end = decode_file_bytes(no_end);
  ASSERT_TRUE(without_end.ok()) << without_end.error();
  EXPECT_EQ(without_end->image.pixels, image.pixels);
  std::vector<uint8_t> bad_idat_crc = good;
  // IEND starts at size - 12, so size - 13 is the last byte of the IDAT checksum. The compressed
  // data stays intact, which leaves the checksum as the only reason to refuse the file.
  bad_idat_crc[good.size() - 13] ^= 0x5A;
  auto refused = decode_file_bytes(bad_idat_crc);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), spng_strerror(SPNG_ECHUNK_CRC));
}

TEST(PngDecoder, WorkingMemoryIsCharged) {
  const std::vector<uint8_t> png = encode_png_rgba(pattern_image(1000, 2));
  // The picture needs 1000 * 4 = 4000 bytes for a single RGBA row, so 1000 bytes cannot be enough,
  // while the 1 MiB below is ample for its 8000 bytes of pixels.
  auto refused = decode_file_bytes(png, 1000);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), TEXT_MEMORY_LIMIT);
  EXPECT_TRUE(decode_file_bytes(png, 1 << 20).ok());
}

}  // namespace
}  // namespace orvane::decode
