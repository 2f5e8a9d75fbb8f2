// The WebP decoder on files assembled here: still lossless and lossy pictures from libwebp's
// encoder, an extended-format file with an EXIF chunk, and animations built chunk by chunk
// (RIFF WebP container: VP8X, ANIM, ANMF).
#include <gtest/gtest.h>
#include <webp/encode.h>

#include "common/memory_stream.hpp"
#include "decode/formats/webp/webp.hpp"
#include "decode/raster_picture.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;
using Bytes = std::vector<uint8_t>;

// Runs one whole decode with a budget of its own, so nothing charged in one call carries over to
// the next. The bytes are taken by value, which keeps the buffer behind the stream alive until
// fclose, and the result is returned only after the stream is closed.
Result<RasterPicture> decode_bytes(Bytes bytes, uint64_t budget = DECODE_MEMORY_LIMIT) {
  std::FILE* file = orvane::test_support::memory_stream(bytes.data(), bytes.size());
  MemoryBudget allowance(budget);
  auto result = decode_webp_file(file, allowance);
  std::fclose(file);
  return result;
}

Bytes lossless_file(const RgbaImage& image) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), static_cast<int>(image.width),
                                             static_cast<int>(image.height),
                                             static_cast<int>(image.width * 4), &out);
  // The encoder allocates the output itself, so it is copied here and then released with WebPFree.
  // A failed encode reports size 0 and gives an empty vector.
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// Writes the lowest byte first and drops whatever lies above the requested count: 16 written in 3
// bytes becomes 10 00 00 in hex. The count must not exceed 4, since a 32-bit value cannot be
// shifted by 32.
void put_le(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes chunk(const char* fourcc, const Bytes& payload) {
  Bytes out(fourcc, fourcc + 4);
  put_le(out, static_cast<uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  // RIFF chunks start on even offsets. The pad byte is not counted in the size field: a 5-byte
  // payload records 5 but takes 14 bytes with its 8-byte header.
  if (payload.size() % 2 != 0) out.push_back(0);
  return out;
}

Bytes riff(const Bytes& chunks) {
  Bytes out = {'R', 'I', 'F', 'F'};
  // The size field counts what follows it, so the 4 bytes of "WEBP" are included and the first 8
  // bytes of the file are not.
  put_le(out, static_cast<uint32_t>(chunks.size() + 4), 4);
  out.insert(out.end(), {'W', 'E', 'B', 'P'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

// The VP8L chunk (header included) of a simple-format lossless file.
Bytes vp8l_chunk(const RgbaImage& image) {
  const Bytes file = lossless_file(image);
  // Skips the 12 bytes of "RIFF", size and "WEBP". What remains already has its own name, size and
  // padding, so callers append it directly and do not pass it through chunk().
  return Bytes(file.begin() + 12, file.end());
}

Bytes vp8x(uint8_t flags, uint32_t width, uint32_t height) {
  Bytes payload = {flags, 0, 0, 0};
  // Canvas sides are stored minus one in 24 bits: a width of 16 is written as 15. A side of 0
  // would wrap around.
  put_le(payload, width - 1, 3);
  put_le(payload, height - 1, 3);
  return chunk("VP8X", payload);
}

// libwebp's lossless encoder may rewrite the colour of fully transparent pixels: keep alpha above
// 0.
RgbaImage translucent_pattern(uint32_t width, uint32_t height) {
  RgbaImage image = pattern_image(width, height, true);
  for (size_t i = 3; i < image.pixels.size(); i += 4)
    image.pixels[i] = std::max<uint8_t>(image.pixels[i], 1);
  return image;
}

RgbaImage solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> colour) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  // The width is widened first so that the product is not computed in 32 bits.
  for (size_t i = 0; i < size_t{width} * height; ++i)
    image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
  return image;
}

TEST(WebpDecoder, LosslessIsExactLossyIsClose) {
  const RgbaImage image = translucent_pattern(37, 21);
  auto lossless = decode_bytes(lossless_file(image));
  ASSERT_TRUE(lossless.ok()) << lossless.error();
  EXPECT_EQ(lossless->image.pixels, image.pixels);
  // A file without an EXIF chunk reports 1, the upright orientation.
  EXPECT_EQ(lossless->orientation, 1);

  const RgbaImage opaque = pattern_image(64, 64);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeRGBA(opaque.pixels.data(), 64, 64, 64 * 4, 95, &out);
  Bytes lossy(out, out + size);
  WebPFree(out);
  auto decoded = decode_bytes(lossy);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  double total = 0;
  for (size_t i = 0; i < opaque.pixels.size(); ++i)
    total += std::abs(int{decoded->image.pixels[i]} - int{opaque.pixels[i]});
  // The limit is on the mean difference per channel value, alpha included: 64 * 64 * 4 = 16384
  // values, so the total must stay below 98304.
  EXPECT_LT(total / static_cast<double>(opaque.pixels.size()), 6.0);
}

TEST(WebpDecoder, OrientationFromTheExifChunk) {
  const RgbaImage image = translucent_pattern(8, 4);
  for (uint16_t value : {uint16_t{3}, uint16_t{6}, uint16_t{8}}) {
    for (bool prefixed : {false, true}) {
      Bytes exif = exif_with_orientation(value, prefixed);
      // The orientation must be found both with and without this six-byte prefix before the EXIF
      // data.
      if (prefixed) exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
      Bytes body = vp8x(0x08 | 0x10, 8, 4);  // EXIF and alpha
      const Bytes picture = vp8l_chunk(image);
      body.insert(body.end(), picture.begin(), picture.end());
      const Bytes exif_chunk = chunk("EXIF", exif);
      body.insert(body.end(), exif_chunk.begin(), exif_chunk.end());
      auto result = decode_bytes(riff(body));
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->orientation, value);
      // The pixels must come back in stored order: the orientation is reported, not applied to the
      // picture.
      EXPECT_EQ(result->image.pixels, image.pixels);
    }
  }
}

// Builds one animation frame: a 16-byte header, then the still picture's chunk nested inside.
// Offsets are stored halved, so x = 4 is written as 2 and an odd offset would lose its last pixel.
// Frame sides are stored minus one, like those of the canvas.
Bytes anmf(const RgbaImage& frame, uint32_t x, uint32_t y, uint32_t duration) {
  Bytes payload;
  put_le(payload, x / 2, 3);
  put_le(payload, y / 2, 3);
  put_le(payload, frame.width - 1, 3);
  put_le(payload, frame.height - 1, 3);
  put_le(payload, duration, 3);
  payload.push_back(0x02);  // no blending, no disposal
  const Bytes data = vp8l_chunk(frame);
  payload.insert(payload.end(), data.begin(), data.end());
  return chunk("ANMF", payload);
}

TEST(WebpDecoder, AnimationGivesItsFirstComposedFrame) {
  Bytes body = vp8x(0x02 | 0x10, 16, 12);  // animation, alpha
  Bytes anim;
  put_le(anim, 0xFF00FF00u, 4);  // background colour (not used for RGBA output)
  put_le(anim, 0, 2);            // loop forever
  const Bytes anim_chunk = chunk("ANIM", anim);
  body.insert(body.end(), anim_chunk.begin(), anim_chunk.end());
  const Bytes first = anmf(solid(8, 6, {255, 0, 0, 255}), 4, 2, 100);
  // This frame covers the whole canvas in another colour, so returning it in place of the first
  // would fail at the first pixel compared.
  const Bytes second = anmf(solid(16, 12, {0, 0, 255, 255}), 0, 0, 100);
  body.insert(body.end(), first.begin(), first.end());
  body.insert(body.end(), second.begin(), second.end());
  auto result = decode_bytes(riff(body));
  ASSERT_TRUE(result.ok()) << result.error();
  // The sides must match before the loop, which indexes the pixels as 16 by 12.
  ASSERT_EQ(result->image.width, 16u);
  ASSERT_EQ(result->image.height, 12u);
  for (uint32_t y = 0; y < 12; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint8_t* p = result->image.pixels.data() + (size_t{y} * 16 + x) * 4;
      // The 8x6 frame placed at (4, 2) covers columns 4 to 11 and rows 2 to 7. Everything outside
      // must be transparent black, not the ANIM background colour.
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 8;
      const std::array<uint8_t, 4> expected =
          inside ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 0, 0, 0};
      // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
      ASSERT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
    }
  }
  // The animation decoder's canvases count against the budget.
  auto refused = decode_bytes(riff(body), 16 * 12 * 4);
  // The budget of 768 bytes equals one RGBA canvas of 16x12, which leaves nothing for the file or
  // a further canvas.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), TEXT_MEMORY_LIMIT);
}

// The sides are checked from the header before the file is read whole (and charged): a canvas
// wider than 16384 is refused for its size even when the file would not fit the allowance.
TEST(WebpDecoder, OversizedCanvasIsRefusedBeforeTheFileIsRead) {
  Bytes body = vp8x(0x02, 20000, 100);  // animation
  Bytes anim;
  put_le(anim, 0, 4);
  put_le(anim, 0, 2);
  const Bytes anim_chunk = chunk("ANIM", anim);
  body.insert(body.end(), anim_chunk.begin(), anim_chunk.end());
  const Bytes frame = anmf(solid(8, 6, {255, 0, 0, 255}), 0, 0, 100);
  body.insert(body.end(), frame.begin(), frame.end());
  const Bytes file = riff(body);
  // Half the file's size cannot cover reading it, so a decoder that charged the file first would
  // report the memory limit in the second round. Both rounds must give the size error.
  for (const uint64_t budget : {uint64_t{DECODE_MEMORY_LIMIT}, uint64_t{file.size() / 2}}) {
    auto result = decode_bytes(file, budget);
    ASSERT_FALSE(result.ok()) << budget;
    EXPECT_EQ(result.error(), TEXT_SIZE_LIMIT) << budget;
  }
}

TEST(WebpDecoder, BrokenFilesAndBudget) {
  const Bytes good = lossless_file(pattern_image(100, 100, true));
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes header_only(good.begin(), good.begin() + 12);
  Bytes bad_chunk = good;
  // Offset 12 is the first letter of the first chunk's name, so "VP8L" becomes "XP8L" while the
  // sizes stay valid.
  bad_chunk[12] = 'X';  // unknown image chunk
  // An animation cut in its second frame.
  Bytes animation = vp8x(0x02, 16, 12);
  Bytes anim;
  put_le(anim, 0, 4);
  put_le(anim, 0, 2);
  const Bytes anim_chunk = chunk("ANIM", anim);
  animation.insert(animation.end(), anim_chunk.begin(), anim_chunk.end());
  for (int i = 0; i < 2; ++i) {
    const Bytes frame = anmf(pattern_image(16, 12), 0, 0, 100);
    animation.insert(animation.end(), frame.begin(), frame.end());
  }
  Bytes cut_animation = riff(animation);
  // Cutting after riff() leaves the size fields claiming the full length. The first frame is still
  // complete, yet the file must be refused.
  cut_animation.resize(cut_animation.size() - 20);
  const Case cases[] = {
      {"truncated", truncated, "VP8_STATUS_NOT_ENOUGH_DATA"},
      {"animation cut in its last frame", cut_animation, "VP8_STATUS_NOT_ENOUGH_DATA"},
      {"header only", header_only, "VP8_STATUS_NOT_ENOUGH_DATA"},
      {"unknown chunk", bad_chunk, "VP8_STATUS_BITSTREAM_ERROR"},
      {"empty", {}, "VP8_STATUS_NOT_ENOUGH_DATA"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    auto result = decode_bytes(c.bytes);
    // Failures must come back in the result with nothing printed. Reading the captured text also
    // ends the capture, so it comes before the assertions that can leave the test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
  // The file itself and the lossless decoder's 32-bit picture are charged.
  auto refused = decode_bytes(good, good.size() + 100 * 100 * 2);
  // A 100x100 picture at 4 bytes per pixel needs 40000 bytes, and only 20000 remain once the file
  // is charged.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), TEXT_MEMORY_LIMIT);
  // The same file decodes with 1 MiB, so the refusal above comes from the budget and not from the
  // data.
  EXPECT_TRUE(decode_bytes(good, 1 << 20).ok());
}

}  // namespace
}  // namespace orvane::decode
