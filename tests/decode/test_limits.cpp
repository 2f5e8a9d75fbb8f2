// Size and memory limits of the raster path, and the reduction to the texture side.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>

#include "common/child_exit.hpp"
#include "common/memory_stream.hpp"
#include "decode/formats/jpeg/jpeg.hpp"
#include "decode/raster_picture.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;

// Rewrites the frame size in a JPEG's SOFn segment (ITU T.81 B.2.2: length, precision, height,
// width), so a small encode claims a large picture.
std::vector<uint8_t> with_jpeg_size(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no SOF marker";
  return jpeg;
}

std::vector<uint8_t> grey_png(uint32_t width, uint32_t height) {
  PngOptions options;
  options.width = width;
  options.height = height;
  options.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  options.samples.resize(size_t{width} * height);
  for (size_t i = 0; i < options.samples.size(); ++i)
    options.samples[i] = static_cast<uint8_t>(i % 251);
  return encode_png(options);
}

std::vector<uint8_t> small_jpeg(bool progressive) {
  const RgbaImage image = pattern_image(64, 48);
  JpegOptions options;
  options.progressive = progressive;
  return encode_jpeg(rgb_of(image), 64, 48, options);
}

// Runs the decode in a child process whose memory is capped a little above what it has at the
// start (its address space on Linux, its commit charge on Windows; where Windows keeps no cap, as
// under Wine, its peak working set is watched), so a decoder that tried to allocate the claimed
// picture would fail visibly.
TEST(Limits, HugeProgressiveJpegIsRefusedWithoutAllocatingIt) {
  ScratchDir dir;
  write_bytes(dir / "huge.jpg", with_jpeg_size(small_jpeg(true), 16000, 12000));
#ifdef _WIN32
  int status = -1;
  const auto child_body = [&] {
    const MemoryGuard guard(256u << 20);
    const Outcome outcome = run_raster(dir / "huge.jpg");
    const bool refused = outcome.frames.empty() && outcome.error == std::string(TEXT_MEMORY_LIMIT);
    end_child(guard.verdict() + (refused ? 0 : 1), dir);
  };
  ORVANE_RUN_IN_CHILD(child_body(), status);
  EXPECT_LT(status % UNCAPPED, GREW) << "the decode's working set grew past the headroom";
  EXPECT_EQ(status % UNCAPPED % GREW, 0) << "the claimed picture was not refused as too large";
  if (status == UNCAPPED) GTEST_SKIP() << test_support::WINE_KEEPS_NO_MEMORY_LIMIT;
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cap_address_space_above_current(256u << 20);
    const Outcome outcome = run_raster(dir / "huge.jpg");
    _exit(outcome.frames.empty() && outcome.error == std::string(TEXT_MEMORY_LIMIT) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// A PNG whose header claims another size (IHDR patched, its CRC recomputed).
std::vector<uint8_t> with_png_size(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + size_t(i)] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + size_t(i)] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

std::vector<uint8_t> without_end_marker(std::vector<uint8_t> jpeg) {
  jpeg.resize(jpeg.size() - 2);
  return jpeg;
}

// A lossy WebP whose frame header claims width x height, cut at half.
std::vector<uint8_t> cut_lossy_webp_claiming(uint16_t width, uint16_t height) {
  const RgbaImage image = pattern_image(64, 48);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeRGBA(image.pixels.data(), 64, 48, 64 * 4, 90, &out);
  std::vector<uint8_t> webp(out, out + size);
  WebPFree(out);
  // RIFF header (12), "VP8 " chunk header (8), frame tag (3), start code 9D 01 2A, then the sides.
  EXPECT_EQ(std::memcmp(webp.data() + 12, "VP8 ", 4), 0);
  EXPECT_EQ(webp[23], 0x9D);
  webp[26] = static_cast<uint8_t>(width);
  webp[27] = static_cast<uint8_t>(width >> 8);
  webp[28] = static_cast<uint8_t>(height);
  webp[29] = static_cast<uint8_t>(height >> 8);
  webp.resize(webp.size() / 2);
  return webp;
}

// An uncompressed 8-bit grey TIFF claiming width x height in one strip, holding 1 KiB of it.
std::vector<uint8_t> short_tiff_claiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const uint32_t data_at = 8 + 2 + 9 * 12 + 4;
  const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                                 {259, 3, 1},     {262, 3, 1},      {273, 4, data_at},
                                 {277, 3, 1},     {278, 4, height}, {279, 4, width * height}};
  put(9, 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(1, 4);
    put(e[2], 4);  // a SHORT sits in the first two bytes, little-endian
  }
  put(0, 4);
  for (int i = 0; i < 1024; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

// Peak resident memory of this process, bytes: the peak working set on Windows, 0 where the
// system does not report it (checked by touching memory first).
uint64_t peak_resident_bytes() {
#ifdef _WIN32
  static const bool reported = test_support::peak_working_set_is_reported();
  return reported ? test_support::peak_working_set() : 0;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

// A small file whose header claims 16000 x 12000 (a 768 MB picture) and whose data then ends is
// refused, having touched only the rows it held: the decoders do not clear the picture buffer
// ahead of the rows they write.
TEST(Limits, ShortFileClaimingAHugePictureCostsLittleMemory) {
  // AddressSanitizer writes the shadow of every allocation (one byte per eight): 96 MB for the
  // claimed picture, which is its own cost, not the decoder's.
#ifdef ORVANE_SANITIZED
  constexpr uint64_t ALLOWED_GROWTH = (64u << 20) + uint64_t{16000} * 12000 * 4 / 8;
#else
  constexpr uint64_t ALLOWED_GROWTH = 64u << 20;
#endif
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;  // empty: any text
  };
  const Case cases[] = {
      {"huge.jpg", without_end_marker(with_jpeg_size(small_jpeg(false), 16000, 12000)),
       "Premature end of JPEG file"},
      {"huge-with-end-marker.jpg", with_jpeg_size(small_jpeg(false), 16000, 12000),
       "Corrupt JPEG data: premature end of data segment"},
      {"huge.png", with_png_size(grey_png(64, 48), 16000, 12000), ""},
      {"huge.webp", cut_lossy_webp_claiming(16000, 12000), "VP8_STATUS_NOT_ENOUGH_DATA"},
      {"huge.tif", short_tiff_claiming(16000, 12000), ""},
  };
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.bytes);
    // Exit status 1: not refused; 2: grew too much; 3: no figure of the peak to judge by.
    const auto child_body = [&] {
      const uint64_t before = peak_resident_bytes();
      const Outcome outcome = run_raster(dir / c.name);
      const uint64_t growth = peak_resident_bytes() - before;
      const bool refused =
          outcome.frames.empty() && outcome.error && (c.error.empty() || *outcome.error == c.error);
      end_child(!refused ? 1 : before == 0 ? 3 : growth > ALLOWED_GROWTH ? 2 : 0, dir);
    };
    int status = -1;
#ifdef _WIN32
    ORVANE_RUN_IN_CHILD(child_body(), status);
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) child_body();
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFEXITED(wait_status));
    status = WEXITSTATUS(wait_status);
#endif
    EXPECT_NE(status, 1) << c.name << " was not refused";
    EXPECT_NE(status, 2) << c.name << " cost more than " << ALLOWED_GROWTH << " bytes";
    EXPECT_NE(status, 3) << "this system reports no peak memory figure";
    EXPECT_EQ(status, 0) << c.name;
  }
}

TEST(Limits, SideLimitIsInclusiveAt16384) {
  ScratchDir dir;
  write_bytes(dir / "wide.png", grey_png(16384, 100));
  Outcome outcome = run_raster(dir / "wide.png", 8192);
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].width, 8192u);
  EXPECT_EQ(outcome.frames[0].height, 50u);
  EXPECT_EQ(outcome.frames[0].source_width, 16384u);
  EXPECT_EQ(outcome.frames[0].source_height, 100u);

  struct Case {
    const char* name;
    std::vector<uint8_t> content;
  };
  const std::vector<uint8_t> jpeg = small_jpeg(false);
  const Case too_large[] = {
      {"wide.png", grey_png(16385, 100)},
      {"tall.png", grey_png(100, 16385)},
      {"wide.jpg", with_jpeg_size(jpeg, 16385, 48)},
      {"tall.jpg", with_jpeg_size(jpeg, 64, 16385)},
      {"max.jpg", with_jpeg_size(jpeg, 65535, 65535)},
  };
  for (const Case& c : too_large) {
    write_bytes(dir / c.name, c.content);
    outcome = run_raster(dir / c.name);
    EXPECT_TRUE(outcome.frames.empty()) << c.name;
    EXPECT_EQ(outcome.error.value_or(""), TEXT_SIZE_LIMIT) << c.name;
  }
}

TEST(Limits, ReductionStartsAboveTheMaximumSide) {
  ScratchDir dir;
  struct Case {
    uint32_t width, height;
    uint64_t max_side;
    uint32_t expected_width, expected_height;
  };
  const Case cases[] = {
      {8192, 3, 16384, 8192, 3},  // fits: unchanged
      {8193, 3, 16384, 8192, 3},  // one over: reduced
      {300, 200, 0, 1, 1},        // reported side 0
      {300, 200, 100, 100, 67},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    write_bytes(dir / name, grey_png(c.width, c.height));
    const Outcome outcome = run_raster(dir / name, c.max_side);
    ASSERT_EQ(outcome.frames.size(), 1u) << name;
    EXPECT_EQ(outcome.frames[0].width, c.expected_width) << name;
    EXPECT_EQ(outcome.frames[0].height, c.expected_height) << name;
    EXPECT_EQ(outcome.frames[0].source_width, c.width) << name;
    EXPECT_EQ(outcome.frames[0].source_height, c.height) << name;
  }
}

TEST(Limits, FortyEightMegapixelBaselineJpegDecodes) {
  ScratchDir dir;
  const uint32_t width = 8000, height = 6000;
  const RgbaImage image = pattern_image(width, height);
  JpegOptions options;
  options.quality = 80;
  write_bytes(dir / "48mp.jpg", encode_jpeg(rgb_of(image), width, height, options));
  const Outcome outcome = run_raster(dir / "48mp.jpg");
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].width, width);
  EXPECT_EQ(outcome.frames[0].height, height);
  // Spot check: the gradient survives.
  const uint8_t* last = outcome.frames[0].pixels.data() + (size_t{width} * height - 1) * 4;
  EXPECT_NEAR(last[0], 255, 16);
  EXPECT_NEAR(last[1], 255, 16);
  EXPECT_EQ(last[3], 255);
}

TEST(Limits, ProgressiveCoefficientsCountAgainstTheBudget) {
  const std::vector<uint8_t> jpeg = small_jpeg(true);
  // 64 x 48 at 4:2:0: 8 x 6 luma blocks and two 4 x 3 chroma planes, 128 bytes a block.
  const uint64_t coefficients = (8 * 6 + 2 * 4 * 3) * 128;
  struct Case {
    uint64_t budget;
    bool decodes;
  };
  const Case cases[] = {{0, false},
                        {coefficients - 1, false},
                        {coefficients, true},
                        {coefficients + (1 << 20), true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> copy = jpeg;
    std::FILE* file = orvane::test_support::memory_stream(copy.data(), copy.size());
    ASSERT_NE(file, nullptr);
    MemoryBudget budget(c.budget);
    auto result = decode_jpeg_file(file, budget);
    std::fclose(file);
    EXPECT_EQ(result.ok(), c.decodes) << c.budget;
    if (!result.ok()) {
      EXPECT_EQ(result.error(), TEXT_MEMORY_LIMIT) << c.budget;
    }
  }
}

}  // namespace
}  // namespace orvane::decode
