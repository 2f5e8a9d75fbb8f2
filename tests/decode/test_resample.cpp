// fit_to_max_side and the area-average reduction behind it.
#include <gtest/gtest.h>

#include <random>

#include "decode/pixels/resample.hpp"
#include "decode/sizing.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

// Fills every byte, alpha included, with the same 7, since the tests that use it look at sizes and
// the buffer's address, not at pixel values.
RgbaImage blank(uint32_t width, uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  // Starting the product with a size_t keeps the whole multiplication in that type instead of in
  // 32 bits.
  image.pixels.assign(size_t{width} * height * 4, 7);
  return image;
}

TEST(FitToMaxSide, SizesFollowTheRatioAndRounding) {
  struct Case {
    uint32_t width, height;
    uint64_t max_side;
    uint32_t expected_width, expected_height;
  };
  // The longer side sets the scale and the other follows, as in 3000 * 2048 / 4000 = 1536. The
  // last row's exact 2.5 separates rounding half up from rounding half to even, which would give
  // 2.
  const Case cases[] = {
      {10000, 5000, 16384, 8192, 4096},  // capped at MAX_SENT_SIDE
      {4000, 3000, 2048, 2048, 1536},
      {8192, 100, 16384, 8192, 100},  // fits: unchanged
      {8193, 100, 16384, 8192, 100},  // 100 * 8192 / 8193 = 99.99 rounds to 100
      {8193, 40, 16384, 8192, 40},
      {300, 200, 0, 1, 1},  // reported 0: side 1
      {300, 200, 1, 1, 1},
      {3, 1000, 10, 1, 10},      // 3 * 0.01 rounds to 0: at least 1
      {150, 100, 100, 100, 67},  // 66.67 rounds to 67
      {5, 2, 4, 4, 2},           // 1.6 rounds to 2
      {5, 3, 4, 4, 2},           // 2.4 rounds to 2
      {8, 5, 4, 4, 3},           // 2.5 rounds away from zero to 3
  };
  for (const Case& c : cases) {
    DecodedImage out = fit_to_max_side(blank(c.width, c.height), c.max_side);
    EXPECT_EQ(out.width, c.expected_width) << c.width << "x" << c.height << " @" << c.max_side;
    EXPECT_EQ(out.height, c.expected_height) << c.width << "x" << c.height << " @" << c.max_side;
    EXPECT_EQ(out.pixels.size(), size_t{out.width} * out.height * 4);
    // The source size must stay that of the input even when the pixels were reduced.
    EXPECT_EQ(out.source_width, c.width);
    EXPECT_EQ(out.source_height, c.height);
    EXPECT_TRUE(out.delay.is_zero());
  }
}

TEST(FitToMaxSide, PictureThatFitsIsMovedNotCopied) {
  RgbaImage image = blank(640, 480);
  // The address is taken before the move. Moving a vector hands over its buffer, so an equal
  // address afterwards shows that no pixel was copied. The limit equals the longer side, so this
  // also covers the boundary of what fits.
  const uint8_t* data = image.pixels.data();
  DecodedImage out = fit_to_max_side(std::move(image), 640);
  EXPECT_EQ(out.pixels.data(), data);
}

TEST(ResampleArea, FractionalEdgeWeights) {
  // Three pixels into two: [0, 1.5) and [1.5, 3).
  RgbaImage row;
  row.width = 3;
  row.height = 1;
  // Channels are averaged independently, without weighting colour by alpha: the first pixel has
  // alpha 0, yet its red 0 pulls the result down to 30, where alpha weighting would give 90. Alpha
  // itself gives (0 + 50) / 1.5 = 33.3 and (50 + 200) / 1.5 = 166.7, so 33 and 167.
  row.pixels = {0, 30, 255, 0, 90, 60, 255, 100, 180, 90, 0, 200};
  RgbaImage out = resample_area(row, 2, 1);
  // (0 * 1 + 90 * 0.5) / 1.5 = 30; (90 * 0.5 + 180) / 1.5 = 150; likewise per channel.
  const std::vector<uint8_t> expected = {30, 40, 255, 33, 150, 80, 85, 167};
  EXPECT_EQ(out.pixels, expected);
}

// Neither 997 / 401 nor 313 / 99 is whole, so the edge weights change from one output pixel to the
// next. A constant colour survives only if the weights of each output pixel are normalised to one;
// 255 also leaves no room for overshoot.
TEST(ResampleArea, UniformPictureStaysUniform) {
  RgbaImage image;
  image.width = 997;
  image.height = 313;
  for (size_t i = 0; i < size_t{image.width} * image.height; ++i)
    image.pixels.insert(image.pixels.end(), {255, 128, 1, 77});
  RgbaImage out = resample_area(image, 401, 99);
  ASSERT_EQ(out.pixels.size(), size_t{401} * 99 * 4);
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    ASSERT_EQ(out.pixels[i], 255);
    ASSERT_EQ(out.pixels[i + 1], 128);
    ASSERT_EQ(out.pixels[i + 2], 1);
    ASSERT_EQ(out.pixels[i + 3], 77);
  }
}

// Direct two-dimensional area integral in double precision.
uint8_t reference_area(const RgbaImage& image, uint32_t ox, uint32_t oy, uint32_t nw, uint32_t nh,
                       int channel) {
  // An output pixel covers sx by sy source pixels. Reducing 37 columns to 10 gives sx = 3.7, so
  // output column 1 spans 3.7 to 7.4: source column 3 weighs 0.3, columns 4 to 6 weigh 1 and
  // column 7 weighs 0.4.
  const double sx = double(image.width) / nw, sy = double(image.height) / nh;
  const double x0 = ox * sx, x1 = (ox + 1) * sx, y0 = oy * sy, y1 = (oy + 1) * sy;
  double sum = 0, area = 0;
  // The height check keeps the index inside the picture should rounding push y1 slightly past the
  // last row.
  for (uint32_t y = uint32_t(y0); y < image.height && y < y1; ++y) {
    const double hy = std::min(y1, y + 1.0) - std::max(y0, double(y));
    if (hy <= 0) continue;
    for (uint32_t x = uint32_t(x0); x < image.width && x < x1; ++x) {
      const double wx = std::min(x1, x + 1.0) - std::max(x0, double(x));
      if (wx <= 0) continue;
      sum += wx * hy * image.pixels[(size_t{y} * image.width + x) * 4 + size_t(channel)];
      area += wx * hy;
    }
  }
  // Dividing by the area actually summed, not by sx * sy, keeps the weights normalised. Adding 0.5
  // before the truncating cast rounds to nearest, as the values are never negative.
  return static_cast<uint8_t>(sum / area + 0.5);
}

TEST(ResampleArea, MatchesTheAreaIntegralOnNoise) {
  // A fixed seed repeats the same noise on every run, so a failure can be reproduced.
  std::mt19937 random(1234);
  // Each row holds source width and height, then output width and height. The sizes include an
  // exact halving, a collapse to a single row and a 50 to 49 step where an output pixel spans
  // barely more than one source pixel.
  const uint32_t sizes[][4] = {
      {37, 23, 10, 7}, {64, 64, 32, 32}, {100, 3, 33, 1}, {5, 91, 2, 13}, {50, 40, 49, 39}};
  for (const auto& s : sizes) {
    RgbaImage image;
    image.width = s[0];
    image.height = s[1];
    image.pixels.resize(size_t{s[0]} * s[1] * 4);
    for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(random());
    RgbaImage out = resample_area(image, s[2], s[3]);
    ASSERT_EQ(out.width, s[2]);
    ASSERT_EQ(out.height, s[3]);
    int worst = 0;
    for (uint32_t y = 0; y < s[3]; ++y) {
      for (uint32_t x = 0; x < s[2]; ++x) {
        for (int c = 0; c < 4; ++c) {
          const int got = out.pixels[(size_t{y} * s[2] + x) * 4 + size_t(c)];
          worst = std::max(worst, std::abs(got - reference_area(image, x, y, s[2], s[3], c)));
        }
      }
    }
    // Float accumulation may flip a value that lies on a rounding boundary.
    EXPECT_LE(worst, 1) << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
  }
}

TEST(ResampleArea, ALargePictureReducedInBandsMatchesTheAreaIntegral) {
  // 12 megapixels: reduced by several threads, each taking a band of output rows whose first
  // source rows it reduces itself. Every row of every band must match.
  std::mt19937 random(99);
  RgbaImage image;
  image.width = 4001;
  image.height = 3001;
  image.pixels.resize(size_t{image.width} * image.height * 4);
  for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(random());
  const uint32_t out_width = 331;
  // 257 is prime and does not divide 3001, so every inner edge between output rows cuts through a
  // source row. Wherever the bands are split, the source row at the seam counts towards both of
  // them.
  const uint32_t out_height = 257;
  const RgbaImage out = resample_area(image, out_width, out_height);
  ASSERT_EQ(out.pixels.size(), size_t{out_width} * out_height * 4);
  // Keeping only the largest difference yields one failure at most, instead of one for each of the
  // 340,268 channel values compared.
  int worst = 0;
  for (uint32_t y = 0; y < out_height; ++y) {
    for (uint32_t x = 0; x < out_width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int got = out.pixels[(size_t{y} * out_width + x) * 4 + size_t(c)];
        worst =
            std::max(worst, std::abs(got - reference_area(image, x, y, out_width, out_height, c)));
      }
    }
  }
  EXPECT_LE(worst, 1);
}

// With a whole factor each source pixel has equal weight, so the results are exact and need no
// tolerance: (10 + 20 + 30 + 40) / 4 = 25.
TEST(ResampleArea, IntegerFactorAveragesBlocks) {
  RgbaImage image;
  image.width = 4;
  image.height = 2;
  // Two 2x2 blocks: {10, 20, 30, 40} and {0, 0, 255, 255} in every channel.
  const uint8_t values[2][4] = {{10, 20, 0, 0}, {30, 40, 255, 255}};
  // Pixels are appended row by row, so each row of values crosses both blocks: columns 0 and 1
  // belong to the first, 2 and 3 to the second.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t v = values[y][x];
      image.pixels.insert(image.pixels.end(), {v, v, v, v});
    }
  }
  RgbaImage out = resample_area(image, 2, 1);
  const std::vector<uint8_t> expected = {25, 25, 25, 25, 128, 128, 128, 128};  // 127.5 rounds up
  EXPECT_EQ(out.pixels, expected);
}

}  // namespace
}  // namespace orvane::decode
