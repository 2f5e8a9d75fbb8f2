// Textures in headless mode: premultiplication on upload, replacement in place, lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shell/headless.hpp"
#include "shell/premultiply.hpp"
#include "shell/texture.hpp"
#include "support_apps.hpp"

namespace orvane::shell {
namespace {

TEST(Premultiply, EveryColourAlphaPairRoundsToNearest) {
  // All 65536 (colour, alpha) pairs, in pixels whose three channels carry the same colour, so the
  // opaque fast path and the per-pixel path are both exercised.
  std::vector<uint8_t> rgba;
  rgba.reserve(256 * 256 * 4);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      rgba.insert(rgba.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c),
                               static_cast<uint8_t>(c), static_cast<uint8_t>(a)});
    }
  }
  premultiply_alpha(rgba);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const size_t i = static_cast<size_t>(a * 256 + c) * 4;
      const auto expected = static_cast<uint8_t>(std::lround(c * a / 255.0));
      ASSERT_EQ(rgba[i], expected) << "c=" << c << " a=" << a;
      ASSERT_EQ(rgba[i + 2], expected);
      ASSERT_EQ(rgba[i + 3], a);
    }
  }
}

TEST(Premultiply, RandomPixelsMatchTheRoundedProduct) {
  // Every pixel with its own alpha and three different channels, and an odd count for the tail.
  std::mt19937 random(7);
  std::vector<uint8_t> rgba(10007 * 4);
  for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
  const std::vector<uint8_t> original = rgba;
  premultiply_alpha(rgba);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const int a = original[i + 3];
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(rgba[i + k], std::lround(original[i + k] * a / 255.0)) << "pixel " << i / 4;
    }
    ASSERT_EQ(rgba[i + 3], a);
  }
}

TEST(Premultiply, MixedRunsAndTailPixels) {
  // Seven pixels: a run of four with one translucent pixel in it, then a tail of three.
  std::vector<uint8_t> rgba = {10, 20,  30,  255, 40,  50, 60, 255, 200, 100, 50,  128, 1,   2,
                               3,  255, 255, 255, 255, 0,  90, 90,  90,  255, 255, 0,   255, 51};
  premultiply_alpha(rgba);
  const std::vector<uint8_t> expected = {10, 20,  30, 255, 40, 50,  60, 255, 100, 50,
                                         25, 128, 1,  2,   3,  255, 0,  0,   0,   0,
                                         90, 90,  90, 255, 51, 0,   51, 51};
  EXPECT_EQ(rgba, expected);
}

class HeadlessTextures : public ::testing::Test {
 protected:
  HeadlessShell shell{testing::make_app({})};
};

TEST_F(HeadlessTextures, UploadIsPremultipliedAndCounted) {
  ColorImage image{2, 1, {200, 100, 50, 128, 10, 20, 30, 255}};
  TextureHandle texture = shell.context().load_texture("image", std::move(image), {});
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture.name(), "image");
  EXPECT_EQ(texture.width(), 2u);
  EXPECT_EQ(texture.height(), 1u);
  EXPECT_EQ(texture.upload_count(), 1u);
  EXPECT_NE(texture.id(), ImTextureID{});
  EXPECT_EQ(texture.headless_pixels(), (std::vector<uint8_t>{100, 50, 25, 128, 10, 20, 30, 255}));
}

TEST_F(HeadlessTextures, SetReplacesContentInPlaceAndSizeFollows) {
  TextureHandle texture =
      shell.context().load_texture("image", ColorImage{1, 1, {255, 255, 255, 255}}, {});
  TextureHandle other = shell.context().load_texture("other", ColorImage{1, 1, {1, 1, 1, 255}}, {});
  const ImTextureID id = texture.id();
  EXPECT_NE(id, other.id());

  texture.set(ColorImage{3, 2, std::vector<uint8_t>(3 * 2 * 4, 51)}, {});
  EXPECT_EQ(texture.id(), id);
  EXPECT_EQ(texture.width(), 3u);
  EXPECT_EQ(texture.height(), 2u);
  EXPECT_EQ(texture.upload_count(), 2u);
  // 51 * 51 / 255 = 10.2
  const std::vector<uint8_t> expected = [] {
    std::vector<uint8_t> v;
    for (int i = 0; i < 6; ++i) v.insert(v.end(), {10, 10, 10, 51});
    return v;
  }();
  EXPECT_EQ(texture.headless_pixels(), expected);

  // A copy of the handle sees the same texture; dropping one copy keeps the content.
  TextureHandle copy = texture;
  texture = TextureHandle();
  EXPECT_FALSE(texture);
  EXPECT_EQ(copy.id(), id);
  EXPECT_EQ(copy.headless_pixels(), expected);
}

TEST_F(HeadlessTextures, ContentWithWrongByteCountBecomesEmpty) {
  TextureHandle texture =
      shell.context().load_texture("image", ColorImage{4, 4, std::vector<uint8_t>(7, 255)}, {});
  EXPECT_EQ(texture.width(), 0u);
  EXPECT_EQ(texture.height(), 0u);
  EXPECT_TRUE(texture.headless_pixels().empty());
}

TEST_F(HeadlessTextures, AnUploadInStripsPutsUpNoMoreThanAskedAndEndsWithTheWholePicture) {
  constexpr uint32_t width = 10;
  constexpr uint32_t height = 100;
  constexpr size_t row = size_t{width} * 4;
  std::vector<uint8_t> rgba(row * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[y * row + x * 4];
      p[0] = static_cast<uint8_t>(y);
      p[1] = static_cast<uint8_t>(x * 20);
      p[2] = 200;
      p[3] = static_cast<uint8_t>(y % 2 == 0 ? 255 : 128);
    }
  }
  std::vector<uint8_t> expected = rgba;
  premultiply_alpha(expected);
  TextureUpload upload =
      shell.context().begin_texture_upload("image", ColorImage{width, height, rgba}, {});
  // Asking for less than a row still makes progress; otherwise a strip is never more than asked,
  // since its texture and its rows of the CPU copy exist at once.
  EXPECT_FALSE(upload.advance(1));
  EXPECT_EQ(upload.last_strip_bytes(), row);
  size_t strips = 1;
  size_t rows = 1;
  bool finished = false;
  while (!finished) {
    finished = upload.advance(row * 7 + row / 2);
    ++strips;
    ASSERT_LE(upload.last_strip_bytes(), row * 7);
    rows += upload.last_strip_bytes() / row;
    ASSERT_LE(strips, 20u) << "the upload never ends";
  }
  EXPECT_TRUE(upload.finished());
  EXPECT_EQ(rows, height);
  EXPECT_EQ(strips, 1u + 15u);  // 99 rows: 14 strips of 7 and one of 1
  const TextureHandle& texture = upload.texture();
  EXPECT_EQ(texture.width(), width);
  EXPECT_EQ(texture.height(), height);
  EXPECT_EQ(texture.headless_pixels(), expected);
  const auto pieces = texture.pieces();
  ASSERT_EQ(pieces.size(), strips);
  EXPECT_FLOAT_EQ(pieces.front().top, 0.0f);
  EXPECT_FLOAT_EQ(pieces.back().bottom, 1.0f);
  for (size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_FLOAT_EQ(pieces[i].top, pieces[i - 1].bottom) << "strip " << i;
  }
}

TEST(HeadlessMaxTextureSide, DefaultAndConfigured) {
  HeadlessShell standard(testing::make_app({}));
  HeadlessShell small(testing::make_app({}), 640, 480, 2048);
  EXPECT_EQ(standard.context().max_texture_side(), 16384u);
  EXPECT_EQ(small.context().max_texture_side(), 2048u);
}

}  // namespace
}  // namespace orvane::shell
