// The JPEG decoder on encodes made here with libjpeg-turbo: every coding process and colour
// space this build supports, with the decoded colours checked against the encoded ones.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <thread>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/child_exit.hpp"
#include "common/memory_stream.hpp"
#include "decode/formats/jpeg/jpeg.hpp"
#include "decode/raster_picture.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;

Result<RasterPicture> decode_bytes(std::vector<uint8_t> bytes,
                                   uint64_t budget = DECODE_MEMORY_LIMIT) {
  std::FILE* file = orvane::test_support::memory_stream(bytes.data(), bytes.size());
  MemoryBudget allowance(budget);
  auto result = decode_jpeg_file(file, allowance);
  std::fclose(file);
  return result;
}

// Flat 8x8-aligned colour patches survive lossy coding almost exactly.
RgbaImage patches(uint32_t width, uint32_t height) {
  static constexpr uint8_t COLOURS[][3] = {{255, 0, 0},     {0, 255, 0},   {0, 0, 255},
                                           {255, 255, 255}, {0, 0, 0},     {128, 64, 32},
                                           {250, 200, 10},  {20, 120, 220}};
  RgbaImage image;
  image.width = width;
  image.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* c = COLOURS[((x / 16) + (y / 16) * 3) % 8];
      image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 255});
    }
  }
  return image;
}

// Mean absolute difference over the pixels away from patch borders.
double interior_difference(const RgbaImage& got, const RgbaImage& want) {
  double total = 0;
  size_t count = 0;
  for (uint32_t y = 0; y < want.height; ++y) {
    for (uint32_t x = 0; x < want.width; ++x) {
      if (x % 16 < 3 || x % 16 > 12 || y % 16 < 3 || y % 16 > 12) continue;
      for (int c = 0; c < 4; ++c) {
        const size_t i = (size_t{y} * want.width + x) * 4 + size_t(c);
        total += std::abs(int{got.pixels[i]} - int{want.pixels[i]});
        ++count;
      }
    }
  }
  return total / static_cast<double>(count);
}

TEST(JpegDecoder, CodingProcessesAndSubsampling) {
  struct Case {
    const char* name;
    JpegOptions options;
  };
  auto make = [](auto change) {
    JpegOptions options;
    options.quality = 98;
    change(options);
    return options;
  };
  const Case cases[] = {
      {"baseline 4:2:0", make([](JpegOptions&) {})},
      {"baseline 4:4:4", make([](JpegOptions& s) { s.h_samp = s.v_samp = 1; })},
      {"baseline 4:2:2", make([](JpegOptions& s) { s.h_samp = 2, s.v_samp = 1; })},
      {"baseline 4:4:0", make([](JpegOptions& s) { s.h_samp = 1, s.v_samp = 2; })},
      {"progressive", make([](JpegOptions& s) { s.progressive = true; })},
      {"arithmetic", make([](JpegOptions& s) { s.arithmetic = true; })},
      {"progressive arithmetic", make([](JpegOptions& s) { s.progressive = s.arithmetic = true; })},
      {"restart markers", make([](JpegOptions& s) { s.restart_interval = 1; })},
  };
  const RgbaImage source = patches(96, 80);
  for (const Case& c : cases) {
    auto result = decode_bytes(encode_jpeg(rgb_of(source), 96, 80, c.options));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result->image.width, 96u) << c.name;
    EXPECT_EQ(result->image.height, 80u) << c.name;
    EXPECT_EQ(result->orientation, 1) << c.name;
    EXPECT_LT(interior_difference(result->image, source), 2.0) << c.name;
  }
}

TEST(JpegDecoder, GreyIsCopiedIntoRedGreenBlue) {
  std::vector<uint8_t> grey(64 * 32);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i % 64) < 32 ? 40 : 210);
  JpegOptions options;
  options.input = JCS_GRAYSCALE;
  options.quality = 100;
  auto result = decode_bytes(encode_jpeg(grey, 64, 32, options));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& p = result->image.pixels;
  for (size_t i = 0; i < p.size(); i += 4) {
    ASSERT_EQ(p[i], p[i + 1]);
    ASSERT_EQ(p[i], p[i + 2]);
    ASSERT_EQ(p[i + 3], 255);
  }
  EXPECT_NEAR(p[(10 * 64 + 10) * 4], 40, 2);
  EXPECT_NEAR(p[(10 * 64 + 50) * 4], 210, 2);
}

TEST(JpegDecoder, CmykWithAndWithoutTheAdobeMarker) {
  // Pure red as ink: no cyan, full magenta and yellow, no black. Photoshop-style (Adobe marker)
  // files store the inverted amounts, plain files the amounts themselves.
  struct Case {
    bool adobe;
    uint8_t stored[4];
  };
  const Case cases[] = {{true, {255, 0, 0, 255}}, {false, {0, 255, 255, 0}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> cmyk;
    for (int i = 0; i < 32 * 32; ++i) cmyk.insert(cmyk.end(), c.stored, c.stored + 4);
    JpegOptions options;
    options.input = JCS_CMYK;
    options.adobe_marker = c.adobe;
    options.quality = 100;
    auto result = decode_bytes(encode_jpeg(cmyk, 32, 32, options));
    ASSERT_TRUE(result.ok()) << result.error();
    const uint8_t* centre = result->image.pixels.data() + (16 * 32 + 16) * 4;
    EXPECT_NEAR(centre[0], 255, 2) << "adobe " << c.adobe;
    EXPECT_NEAR(centre[1], 0, 2) << "adobe " << c.adobe;
    EXPECT_NEAR(centre[2], 0, 2) << "adobe " << c.adobe;
    EXPECT_EQ(centre[3], 255);
  }
}

TEST(JpegDecoder, OrientationFromExif) {
  const RgbaImage source = patches(32, 16);
  for (uint16_t value : {uint16_t{1}, uint16_t{3}, uint16_t{6}, uint16_t{8}}) {
    JpegOptions options;
    options.exif = exif_with_orientation(value, value % 2 == 0);
    auto result = decode_bytes(encode_jpeg(rgb_of(source), 32, 16, options));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->orientation, value);
  }
}

TEST(JpegDecoder, SavedExifSegmentsCountAgainstTheBudget) {
  JpegOptions options;
  options.exif = exif_with_orientation(6);
  options.exif->resize(60000, 0);  // padding after the IFD
  const std::vector<uint8_t> jpeg = encode_jpeg(rgb_of(patches(16, 16)), 16, 16, options);
  auto refused = decode_bytes(jpeg, 50000);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), TEXT_MEMORY_LIMIT);
  auto decoded = decode_bytes(jpeg, 70000);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->orientation, 6);
}

// A JPEG stream made on the fly: SOI, `filler` APP1 segments of the largest size holding no EXIF
// (as XMP segments do), then the rest of a real encode. Nothing of it is held in memory.
struct PaddedJpegStream {
  static constexpr size_t SEGMENT = 4 + 65533;  // marker, length, data
  std::vector<uint8_t> tail;                    // the encode after its SOI
  size_t filler = 0;
  size_t position = 0;

  size_t size() const { return 2 + filler * SEGMENT + tail.size(); }
  uint8_t at(size_t i) const {
    if (i < 2) return i == 0 ? 0xFF : 0xD8;
    i -= 2;
    if (i < filler * SEGMENT) {
      static constexpr uint8_t HEAD[4] = {0xFF, 0xE1, 0xFF, 0xFF};
      const size_t k = i % SEGMENT;
      return k < 4 ? HEAD[k] : static_cast<uint8_t>('x');
    }
    return tail[i - filler * SEGMENT];
  }
  static ssize_t read(void* cookie, char* out, size_t length) {
    auto* self = static_cast<PaddedJpegStream*>(cookie);
    size_t n = 0;
    while (n < length && self->position < self->size()) {
      out[n++] = static_cast<char>(self->at(self->position++));
    }
    return static_cast<ssize_t>(n);
  }
};

// APP1 segments other than the EXIF one are skipped, not kept: a file holding more of them than
// the whole allowance still decodes, with the orientation of its EXIF segment, and without the
// decoder's memory growing with them (checked under a memory cap where that is possible; where
// the system keeps no cap, as Wine does not, by the peak working set).
TEST(JpegDecoder, OtherApp1SegmentsAreSkippedNotKept) {
  JpegOptions options;
  options.exif = exif_with_orientation(6);
  const std::vector<uint8_t> jpeg = encode_jpeg(rgb_of(patches(32, 16)), 32, 16, options);
  PaddedJpegStream stream;
  stream.tail.assign(jpeg.begin() + 2, jpeg.end());
  stream.filler = DECODE_MEMORY_LIMIT / 65533 + 16;  // a little over 128 MiB of APP1 data

  const auto decodes_right = [](std::FILE* file) {
    MemoryBudget budget;
    auto result = decode_jpeg_file(file, budget);
    return result.ok() && result->orientation == 6 && result->image.width == 32 &&
           result->image.height == 16;
  };
#ifdef _WIN32
  // The stream reaches the decoder through a pipe, written by a thread as it is made.
  int status = -1;
  const auto child_body = [&] {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 1u << 16)) std::_Exit(2);
    std::thread writer([&] {
      char buffer[1u << 16];
      ssize_t got = 0;
      DWORD written = 0;
      while ((got = PaddedJpegStream::read(&stream, buffer, sizeof buffer)) > 0 &&
             WriteFile(write_end, buffer, static_cast<DWORD>(got), &written, nullptr)) {
      }
      CloseHandle(write_end);
    });
    const MemoryGuard guard(64u << 20);
    std::FILE* file =
        _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_BINARY), "rb");
    if (file == nullptr) std::_Exit(2);
    const bool good = decodes_right(file);
    std::fclose(file);  // a writer still writing sees the pipe broken
    writer.join();
    std::_Exit(guard.verdict() + (good ? 0 : 1));
  };
  ORVANE_RUN_IN_CHILD(child_body(), status);
  EXPECT_LT(status % UNCAPPED, GREW) << "the decoder's working set grew with the skipped segments";
  EXPECT_EQ(status % UNCAPPED % GREW, 0) << "the file did not decode with its orientation";
  if (status == UNCAPPED) GTEST_SKIP() << test_support::WINE_KEEPS_NO_MEMORY_LIMIT;
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cap_address_space_above_current(64u << 20);
    cookie_io_functions_t io{};
    io.read = &PaddedJpegStream::read;
    std::FILE* file = fopencookie(&stream, "rb", io);
    if (file == nullptr) _exit(2);
    const bool good = decodes_right(file);
    std::fclose(file);
    _exit(good ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Repeats the last scan (its SOS segment up to EOI) of a progressive file.
std::vector<uint8_t> with_repeated_last_scan(const std::vector<uint8_t>& jpeg, int copies) {
  size_t last_sos = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_sos = i;
  }
  const std::vector<uint8_t> scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last_sos),
                                  jpeg.end() - 2);
  std::vector<uint8_t> out(jpeg.begin(), jpeg.end() - 2);
  for (int i = 0; i < copies; ++i) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(JpegDecoder, ScanCountIsCapped) {
  JpegOptions options;
  options.progressive = true;
  const std::vector<uint8_t> jpeg = encode_jpeg(rgb_of(patches(64, 64)), 64, 64, options);
  // libjpeg's progression script has 10 scans; repeated refinements only draw warnings.
  auto within = decode_bytes(with_repeated_last_scan(jpeg, 200));
  EXPECT_TRUE(within.ok()) << within.error();
  auto beyond = decode_bytes(with_repeated_last_scan(jpeg, 300));
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "JPEG file has more than 256 scans");
}

TEST(JpegDecoder, BrokenDataGivesLibjpegTextsSilently) {
  const std::vector<uint8_t> good = encode_jpeg(rgb_of(patches(64, 64)), 64, 64, JpegOptions{});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  std::vector<uint8_t> bad_marker = good;
  bad_marker[2] = 0x00;  // first marker is no marker
  std::vector<uint8_t> no_huffman(good.begin(), good.begin() + 2);
  no_huffman.insert(no_huffman.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  const Case cases[] = {
      {"not a JPEG", {0x12, 0x34, 0x56}, "Not a JPEG file: starts with 0x12 0x34"},
      {"empty", {}, "Empty input file"},
      {"SOI only", {0xFF, 0xD8}, "JPEG datastream contains no image"},  // EOF reads as EOI
      {"scan without frame", no_huffman, "Invalid JPEG file structure: SOS before SOF"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    auto result = decode_bytes(c.bytes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
}

// Offset of the last marker of this type (0xFF, code), or 0.
size_t last_marker(const std::vector<uint8_t>& jpeg, uint8_t code) {
  size_t found = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) found = i;
  }
  return found;
}

std::vector<uint8_t> first_bytes(const std::vector<uint8_t>& bytes, size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Data that ends before the last row of the last scan fails with libjpeg's text (libjpeg itself
// would pad it with grey); a file that lacks only its end marker, or carries stray bytes between
// markers or after the end, decodes to the same picture as the intact file.
TEST(JpegDecoder, DataCutShortFailsButAMissingEndMarkerOrStrayBytesDoNot) {
  const std::vector<uint8_t> rgb = rgb_of(pattern_image(96, 80));
  struct Coding {
    const char* name;
    JpegOptions options;
    bool cut_within_scan_detected;  // arithmetic data may end early by design: only missing scans
  };
  JpegOptions progressive, restarts, separate, arithmetic, arithmetic_progressive;
  progressive.progressive = true;
  restarts.restart_interval = 2;
  separate.one_scan_per_component = true;
  arithmetic.arithmetic = true;
  arithmetic_progressive.arithmetic = arithmetic_progressive.progressive = true;
  const Coding codings[] = {
      {"baseline 4:2:0", JpegOptions{}, true},
      {"progressive", progressive, true},
      {"restart markers", restarts, true},
      {"a scan per component", separate, true},
      {"arithmetic", arithmetic, false},
      {"arithmetic progressive", arithmetic_progressive, false},
  };
  for (const Coding& coding : codings) {
    const std::vector<uint8_t> jpeg = encode_jpeg(rgb, 96, 80, coding.options);
    ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    ASSERT_EQ(jpeg.back(), 0xD9);
    auto intact = decode_bytes(jpeg);
    ASSERT_TRUE(intact.ok()) << coding.name << ": " << intact.error();

    const size_t sos = last_marker(jpeg, 0xDA);
    std::vector<uint8_t> stray = first_bytes(jpeg, sos);
    stray.insert(stray.end(), {0x00, 0x12, 0x34});
    stray.insert(stray.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(sos), jpeg.end());
    std::vector<uint8_t> trailing = jpeg;
    trailing.insert(trailing.end(), {0x00, 0xFF, 0x00, 0x41});
    for (const auto& [what, bytes] :
         {std::pair{"no end marker", first_bytes(jpeg, jpeg.size() - 2)},
          std::pair{"stray bytes before the last scan", stray},
          std::pair{"bytes after the end marker", trailing}}) {
      ::testing::internal::CaptureStderr();
      auto result = decode_bytes(bytes);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      ASSERT_TRUE(result.ok()) << coding.name << ", " << what << ": " << result.error();
      EXPECT_EQ(result->image.pixels, intact->image.pixels) << coding.name << ", " << what;
    }

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cuts;
    // Cut right before the last scan: a refinement or a component never arrives.
    if (coding.options.progressive || coding.options.one_scan_per_component) {
      cuts.emplace_back("before the last scan", first_bytes(jpeg, sos));
    }
    if (coding.cut_within_scan_detected) {
      cuts.emplace_back("at three quarters", first_bytes(jpeg, jpeg.size() * 3 / 4));
      // The last few bytes carry the last row of blocks.
      cuts.emplace_back("in the last row", first_bytes(jpeg, jpeg.size() - 2 - 6));
    }
    if (coding.cut_within_scan_detected) {
      // Cut at half, the end marker put back: libjpeg's text for the early marker (or, where the
      // cut fell inside a table between two scans, the marker bytes are read as table data and the
      // file ends after them).
      std::vector<uint8_t> closed = first_bytes(jpeg, jpeg.size() / 2);
      closed.insert(closed.end(), {0xFF, 0xD9});
      auto result = decode_bytes(closed);
      ASSERT_FALSE(result.ok()) << coding.name << ", cut with end marker";
      EXPECT_TRUE(result.error() == "Corrupt JPEG data: premature end of data segment" ||
                  result.error() == "Premature end of JPEG file")
          << coding.name << ": " << result.error();
    }
    for (const auto& [what, bytes] : cuts) {
      ::testing::internal::CaptureStderr();
      auto result = decode_bytes(bytes);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      ASSERT_FALSE(result.ok()) << coding.name << ", cut " << what;
      EXPECT_EQ(result.error(), "Premature end of JPEG file") << coding.name << ", cut " << what;
    }
  }
}

}  // namespace
}  // namespace orvane::decode
