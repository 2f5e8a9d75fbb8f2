// EXIF orientation reading and the eight orientation transforms.
#include <gtest/gtest.h>

#include "decode/exif.hpp"
#include "decode/pixels/orientation.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using testing::exif_with_orientation;

// Puts the six bytes "Exif", 0, 0 in front of a block, the form in which a JPEG's APP1 segment
// carries it. All offsets inside the block still count from the byte order mark, so a reader has
// to drop the prefix before it follows them.
std::vector<uint8_t> with_prefix(std::vector<uint8_t> block) {
  block.insert(block.begin(), {'E', 'x', 'i', 'f', 0, 0});
  return block;
}

struct ExifCase {
  const char* name;
  std::vector<uint8_t> block;
  uint16_t expected;
};

// The edited blocks below are patched by byte position, which relies on the TIFF layout with IFD0
// at offset 8: byte order 0-1, magic 2-3, IFD0 offset 4-7, entry count 8-9, then the first entry
// with its tag at 10-11 and type at 12-13. A change to the fixture's layout or default byte order
// would make these patches hit other fields.
std::vector<ExifCase> exif_cases() {
  std::vector<ExifCase> cases;
  for (uint16_t v = 1; v <= 8; ++v) {
    cases.push_back({"little endian", exif_with_orientation(v, true), v});
    cases.push_back({"big endian", exif_with_orientation(v, false), v});
  }
  cases.push_back({"Exif prefix skipped", with_prefix(exif_with_orientation(6, false)), 6});
  cases.push_back({"value 0 counts as 1", exif_with_orientation(0), 1});
  cases.push_back({"value 9 counts as 1", exif_with_orientation(9), 1});
  cases.push_back({"value 0xFFFF counts as 1", exif_with_orientation(0xFFFF), 1});
  cases.push_back({"empty", {}, 1});
  cases.push_back({"bad byte order", {'I', 'M', 42, 0, 8, 0, 0, 0}, 1});
  cases.push_back({"bad magic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, 1});
  {
    auto block = exif_with_orientation(6);
    // The count still claims an entry, so the reader has to check that all 12 bytes of it are
    // there.
    block.resize(block.size() - 8);  // value field cut off
    cases.push_back({"entry cut off", block, 1});
  }
  {
    auto block = exif_with_orientation(6);
    // Read as little endian, the two patched bytes turn offset 8 into 0x7F0000F0.
    block[4] = 0xF0;  // IFD0 offset far past the end
    block[7] = 0x7F;
    cases.push_back({"IFD0 offset out of range", block, 1});
  }
  {
    auto block = exif_with_orientation(6);
    // An overlong count alone must not reject the block: the entry that is present still yields 6.
    block[8] = 0xFF;  // 65535 entries claimed, one present
    block[9] = 0xFF;
    cases.push_back({"entry count past the end, tag found first", block, 6});
  }
  {
    auto block = exif_with_orientation(6);
    block[12] = 4;  // LONG instead of SHORT
    cases.push_back({"wrong type", block, 1});
  }
  {
    auto block = exif_with_orientation(3);
    // In little endian this turns tag 0x0112 into 0x0110; the stored 3 must then not come back.
    block[10] = 0x10;  // another tag: no orientation
    cases.push_back({"tag absent", block, 1});
  }
  return cases;
}

TEST(ExifOrientation, ReadsTagOrFallsBackToOne) {
  for (const ExifCase& c : exif_cases()) {
    EXPECT_EQ(exif_orientation(c.block), c.expected) << c.name;
  }
}

// A 3 x 2 picture whose pixels are numbered 0..5, row by row.
RgbaImage numbered() {
  RgbaImage image;
  image.width = 3;
  image.height = 2;
  // The offsets of 10 and 20 tie each pixel's channels together: pixel 3 is 3, 13, 23, 255.
  for (uint8_t i = 0; i < 6; ++i)
    image.pixels.insert(image.pixels.end(), {i, uint8_t(i + 10), uint8_t(i + 20), 255});
  return image;
}

std::vector<uint8_t> first_channel(const RgbaImage& image) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i]);
  return out;
}

TEST(ApplyOrientation, EachValueAsExifDefines) {
  // Source:  0 1 2
  //          3 4 5
  struct Case {
    uint16_t orientation;
    uint32_t width, height;
    std::vector<uint8_t> expected;
  };
  // For 6, the left column read from the bottom up (3, 0) becomes the top row, and the 3 x 2
  // picture becomes 2 x 3.
  const Case cases[] = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}},  // mirror left-right
      {3, 3, 2, {5, 4, 3, 2, 1, 0}},                                 // rotate 180
      {4, 3, 2, {3, 4, 5, 0, 1, 2}},                                 // mirror top-bottom
      {5, 2, 3, {0, 3, 1, 4, 2, 5}},                                 // transpose
      {6, 2, 3, {3, 0, 4, 1, 5, 2}},                                 // rotate 90 clockwise
      {7, 2, 3, {5, 2, 4, 1, 3, 0}},                                 // transverse
      {8, 2, 3, {2, 5, 1, 4, 0, 3}},                                 // rotate 270 clockwise
      {0, 3, 2, {0, 1, 2, 3, 4, 5}},                                 // out of range: unchanged
  };
  for (const Case& c : cases) {
    RgbaImage out = apply_orientation(numbered(), c.orientation);
    EXPECT_EQ(out.width, c.width) << c.orientation;
    EXPECT_EQ(out.height, c.height) << c.orientation;
    EXPECT_EQ(first_channel(out), c.expected) << c.orientation;
    // Whole pixels move together.
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      EXPECT_EQ(out.pixels[i + 1], out.pixels[i] + 10);
      EXPECT_EQ(out.pixels[i + 2], out.pixels[i] + 20);
    }
  }
}

TEST(ApplyOrientation, LargeOddPictureRoundTrips) {
  // 6 then 8 (90 then 270 clockwise) and 5 twice give back the picture; exercises the tiling.
  const RgbaImage source = testing::pattern_image(131, 67, true);
  EXPECT_EQ(apply_orientation(apply_orientation(source, 6), 8).pixels, source.pixels);
  EXPECT_EQ(apply_orientation(apply_orientation(source, 5), 5).pixels, source.pixels);
  EXPECT_EQ(apply_orientation(apply_orientation(source, 7), 7).pixels, source.pixels);
  // Transforms that did nothing would also pass the round trips above; the swapped sides rule that
  // out for 6.
  const RgbaImage rotated = apply_orientation(source, 6);
  EXPECT_EQ(rotated.width, 67u);
  EXPECT_EQ(rotated.height, 131u);
}

}  // namespace
}  // namespace orvane::decode
