// The pure parts of the SVG path: scale and pixel size, intrinsic-size rounding, alpha
// conversion, the UTF-8 test and the checks on the helper's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "decode/decoded_image.hpp"
#include "decode/formats/svg/svg_data.hpp"
#include "decode/formats/svg/svg_protocol.hpp"
#include "decode/formats/svg/svg_size.hpp"

namespace orvane::decode {
namespace {

// Checks the arithmetic and the input rules that surround SVG rendering, without starting the
// helper or reading a file. Tables pair inputs with expected results: render sizes run as a
// parameterized suite, while side rounding and UTF-8 cases loop inside one test and print the
// failing input. The alpha tests hand a byte vector to unpremultiply, which rewrites it in place,
// and compare it with worked values or with the formula. The wire tests start from an acceptable
// header and spoil one field at a time, so a refusal points to that field.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// One row: intrinsic size iw by ih, requested scale and side limit, then the expected raster. The
// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct RenderSizeCase {
  const char* name;
  uint32_t iw, ih;
  float scale;
  uint64_t max_side;
  uint32_t width, height;
};

class SvgRenderSizeTest : public ::testing::TestWithParam<RenderSizeCase> {};

// Both sides must be at least 1 here, because the unsigned subtraction of 1 would wrap for 0. The
// product is widened to 64 bits before multiplying. For 2897 x 2897 it checks 2896 * 2896 * 4 =
// 33,547,264 bytes, which discounts the column and row that rounding up adds.
TEST_P(SvgRenderSizeTest, PixelSize) {
  const RenderSizeCase& c = GetParam();
  const SvgRenderSize size = svg_render_size(c.iw, c.ih, c.scale, c.max_side);
  EXPECT_EQ(size.width, c.width);
  EXPECT_EQ(size.height, c.height);
  // Whatever the inputs, the raster is at most the budget plus one column and one row, and its
  // longer side is at most the effective maximum side plus the rounding.
  EXPECT_LE(uint64_t{size.width - 1} * (size.height - 1) * 4, SVG_PIXEL_BUDGET);
  EXPECT_LE(std::max(size.width, size.height) - 1, effective_max_side(c.max_side));
}

// Sides are rounded up and never fall below 1. In side_bound the scale is 4096 / 8000 = 0.512, so
// the height 51.2 becomes 52. In large_at_8192 the side limit would allow 0.4096, but the budget
// allows only 0.2048, hence 4096 x 2048 under both limits.
INSTANTIATE_TEST_SUITE_P(
    Table, SvgRenderSizeTest,
    ::testing::Values(
        RenderSizeCase{"unit_scale", 100, 100, 1.0f, 16384, 100, 100},
        RenderSizeCase{"zoomed_in", 100, 100, 4.0f, 16384, 400, 400},
        RenderSizeCase{"zoomed_out", 100, 100, 0.01f, 16384, 1, 1},
        RenderSizeCase{"budget_bound", 1000, 1000, 8.0f, 16384, 2897, 2897},
        RenderSizeCase{"large_at_8192", 20000, 10000, 1.0f, 8192, 4096, 2048},
        RenderSizeCase{"large_at_16384", 20000, 10000, 1.0f, 16384, 4096, 2048},
        RenderSizeCase{"wide_strip", 5000, 100, 1.0f, 8192, 5000, 100},
        RenderSizeCase{"side_bound", 8000, 100, 1.0f, 4096, 4096, 52},
        RenderSizeCase{"max_side_zero", 100, 100, 1.0f, 0, 1, 1},
        RenderSizeCase{"max_side_zero_wide", 5000, 100, 4.0f, 0, 1, 1},
        // A NaN or +infinite request falls back to the fit and budget scales (here the budget).
        RenderSizeCase{"nan_scale", 100, 100, NaN, 16384, 2897, 2897},
        RenderSizeCase{"infinite_scale", 100, 100, INF, 16384, 2897, 2897},
        RenderSizeCase{"negative_infinite_scale", 100, 100, -INF, 16384, 1, 1},
        RenderSizeCase{"negative_scale", 100, 100, -2.0f, 16384, 1, 1},
        RenderSizeCase{"zero_scale", 100, 100, 0.0f, 16384, 1, 1},
        // The largest document is held to the budget like any other.
        RenderSizeCase{"largest_document", UINT32_MAX, UINT32_MAX, 1.0f, 16384, 2897, 2897},
        RenderSizeCase{"zero_document", 0, 0, 1.0f, 16384, 1, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SvgRenderSize, ScaleIsTheSmallestBound) {
  EXPECT_FLOAT_EQ(svg_render_size(100, 100, 4.0f, 16384).scale, 4.0f);
  // The budget wins over the requested 8: 1000 * 2.8963 is about 2896.3, which the table above
  // expects as 2897.
  EXPECT_NEAR(svg_render_size(1000, 1000, 8.0f, 16384).scale, 2.8963, 1e-4);
  EXPECT_FLOAT_EQ(svg_render_size(8000, 100, 1.0f, 4096).scale, 0.512f);
  // The scale stays 0 although the raster is still 1 x 1, so a caller cannot assume that the scale
  // is positive.
  EXPECT_FLOAT_EQ(svg_render_size(100, 100, 1.0f, 0).scale, 0.0f);
  EXPECT_FALSE(std::isnan(svg_render_size(100, 100, NaN, 16384).scale));
}

struct SideCase {
  float side;
  uint32_t rounded;
};

// 2.5 tells this rounding from half-to-even, which would give 2. 4294967040 is the largest float
// below 2^32 and must come through unchanged, while larger values saturate. NaN, infinities and
// out-of-range values need handling before the conversion, since casting them to an integer is
// undefined in C++.
TEST(SvgIntrinsicSide, RoundsHalfAwayFromZeroSaturatesAndIsAtLeastOne) {
  const std::vector<SideCase> cases = {
      {10.5f, 11},         {10.49f, 10},      {2.5f, 3},  {100.0f, 100},
      {0.2f, 1},           {0.0f, 1},         {-5.0f, 1}, {NaN, 1},
      {1e12f, UINT32_MAX}, {INF, UINT32_MAX}, {-INF, 1},  {4294967040.0f, 4294967040u},
      {1.5f, 2},
  };
  for (const SideCase& c : cases) {
    EXPECT_EQ(svg_intrinsic_side(c.side), c.rounded) << c.side;
  }
}

// With alpha 128, 64 becomes (64 * 255 + 64) / 128 = 128, and 128 gives 255 after truncating
// 255.5. With alpha 3, 1 becomes 256 / 3 = 85. Alpha 0 leaves the colour bytes as they are, and
// alpha 255 changes nothing.
TEST(Unpremultiply, WorkedValues) {
  std::vector<uint8_t> pixels = {128, 0, 0, 128, 64, 32, 0, 128, 1, 1,
                                 1,   3, 9, 9,   9,  0,  7, 8,   9, 255};
  unpremultiply(pixels);
  const std::vector<uint8_t> expected = {255, 0, 0, 128, 128, 64, 0, 128, 85, 85,
                                         85,  3, 9, 9,   9,   0,  7, 8,   9,  255};
  EXPECT_EQ(pixels, expected);
}

// Every (c, A) pair: the formula c' = min(255, (c * 255 + A / 2) / A), A = 0 left alone; and for
// valid premultiplied input (c <= A) premultiplying the result again gives c back.
TEST(Unpremultiply, EveryChannelAlphaPair) {
  // Builds 256 * 256 pixels. The three channels carry different values, so mixing them up or
  // reusing one result for another shows as a mismatch.
  std::vector<uint8_t> pixels;
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int c = 0; c < 256; ++c) {
      pixels.insert(pixels.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                   static_cast<uint8_t>(c / 2), static_cast<uint8_t>(alpha)});
    }
  }
  // The conversion overwrites its input, so the premultiplied values must be kept for computing
  // the expectations.
  const std::vector<uint8_t> original = pixels;
  unpremultiply(pixels);
  size_t mismatches = 0;
  size_t round_trip_failures = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned alpha = original[i + 3];
    if (pixels[i + 3] != alpha) ++mismatches;
    for (size_t k = 0; k < 3; ++k) {
      const unsigned c = original[i + k];
      const unsigned expected = alpha == 0 ? c : std::min(255u, (c * 255 + alpha / 2) / alpha);
      if (pixels[i + k] != expected) ++mismatches;
      // A colour above its alpha saturates and cannot be recovered: c = 200 with alpha 100 gives
      // 255, which premultiplies back to 100. For a valid pair such as c = 1 with alpha 3, (85 * 3
      // + 127) / 255 gives 1 again.
      if (alpha != 0 && c <= alpha) {
        const unsigned back = (pixels[i + k] * alpha + 127) / 255;
        if (back != c) ++round_trip_failures;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(round_trip_failures, 0u);
}

// Six bytes hold one whole pixel and two spare bytes. The pixel becomes (10 * 255 + 10) / 20 =
// 128, and the spare bytes must stay, as they have no alpha to divide by.
TEST(Unpremultiply, IgnoresATrailingPartialPixel) {
  std::vector<uint8_t> pixels = {10, 10, 10, 20, 5, 5};
  unpremultiply(pixels);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{128, 128, 128, 20, 5, 5}));
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// Rejection covers more than stray bytes: longer encodings than needed, surrogates and values
// above U+10FFFF must fail too. max_code_point and above_max sit on either side of that last
// limit.
TEST(SvgData, Utf8Validation) {
  const std::vector<Utf8Case> cases = {
      {"empty", "", true},
      {"ascii", "<svg/>", true},
      {"two_byte", "caf\xc3\xa9", true},
      {"three_byte", "\xe4\xb8\xad\xe6\x96\x87", true},
      {"four_byte", "\xf0\x9f\x98\x80", true},
      {"max_code_point", "\xf4\x8f\xbf\xbf", true},
      {"latin1", "caf\xe9", false},
      {"overlong_two", "\xc0\xaf", false},
      {"overlong_three", "\xe0\x80\xaf", false},
      {"overlong_four", "\xf0\x80\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above_max", "\xf4\x90\x80\x80", false},
      {"lone_continuation", "\x80", false},
      {"truncated", "ab\xe2\x82", false},
      {"bad_continuation", "\xe2\x28\xa1", false},
      {"invalid_lead", "\xfe", false},
      {"utf16_bom", "\xff\xfe<\0s\0", false},
  };
  for (const Utf8Case& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(is_valid_utf8({data, c.bytes.size()}), c.valid) << c.name;
  }
}

// The one-byte array matches as far as it goes, so the length has to be checked before the second
// byte is read.
TEST(SvgData, GzipSignature) {
  const uint8_t gzip[] = {0x1f, 0x8b, 0x08};
  const uint8_t half[] = {0x1f};
  const uint8_t text[] = {'<', 's'};
  EXPECT_TRUE(starts_with_gzip_signature(gzip));
  EXPECT_FALSE(starts_with_gzip_signature(half));
  EXPECT_FALSE(starts_with_gzip_signature(text));
}

// Sets the fields a successful answer needs and leaves magic and flags at the struct's defaults,
// which the checks accept.
svg_wire::ResponseHeader rendered(uint32_t width, uint32_t height, uint64_t payload) {
  svg_wire::ResponseHeader header;
  header.status = static_cast<uint32_t>(svg_wire::Status::RENDERED);
  header.intrinsic_width = 10;
  header.intrinsic_height = 10;
  header.width = width;
  header.height = height;
  header.payload_size = payload;
  return header;
}

// check_response yields a value when it refuses a header, so EXPECT_FALSE means accepted. A 10 x
// 10 raster needs 10 * 10 * 4 = 400 bytes: fewer pass this check, one more does not. The 8193 x
// 8193 header is refused on its dimensions alone, as its payload is 0.
TEST(SvgWire, ResponseChecks) {
  EXPECT_FALSE(svg_wire::check_response(rendered(10, 10, 400)));
  EXPECT_FALSE(svg_wire::check_response(rendered(10, 10, 399)));  // short: a render failure
  EXPECT_TRUE(svg_wire::check_response(rendered(10, 10, 401)));
  EXPECT_TRUE(svg_wire::check_response(rendered(0, 10, 0)));
  EXPECT_TRUE(svg_wire::check_response(rendered(8193, 8193, 0)));  // above the memory limit
  auto bad_magic = rendered(10, 10, 400);
  bad_magic.magic = 0;
  EXPECT_TRUE(svg_wire::check_response(bad_magic));
  auto bad_status = rendered(10, 10, 400);
  bad_status.status = 7;
  EXPECT_TRUE(svg_wire::check_response(bad_status));
  svg_wire::ResponseHeader failure;
  failure.status = static_cast<uint32_t>(svg_wire::Status::FAILED);
  failure.payload_size = svg_wire::MAX_ERROR_TEXT;
  EXPECT_FALSE(svg_wire::check_response(failure));
  failure.payload_size = svg_wire::MAX_ERROR_TEXT + 1;
  EXPECT_TRUE(svg_wire::check_response(failure));
  // Back to an allowed length, so that the flags alone decide the next two results.
  failure.payload_size = 0;
  failure.flags = svg_wire::RESPONSE_RETIRING;
  EXPECT_FALSE(svg_wire::check_response(failure));
  failure.flags = 2;
  EXPECT_TRUE(svg_wire::check_response(failure)) << "an unknown flag";
}

// The size limit is inclusive, and the CPU budget must lie from 1 to MAX_DOCUMENT_CPU_SECONDS.
// Valid values are restored between steps, so the last refusal comes from the magic alone: a
// response's magic does not pass for a request's.
TEST(SvgWire, RequestChecks) {
  svg_wire::RequestHeader request;
  request.data_size = static_cast<uint32_t>(MAX_WHOLE_FILE_SIZE);
  EXPECT_FALSE(svg_wire::check_request(request));
  request.data_size += 1;
  EXPECT_TRUE(svg_wire::check_request(request));
  request.data_size = 10;
  for (const uint32_t budget : {0u, svg_wire::MAX_DOCUMENT_CPU_SECONDS + 1}) {
    request.cpu_seconds = budget;
    EXPECT_TRUE(svg_wire::check_request(request)) << budget;
  }
  request.cpu_seconds = 1;
  EXPECT_FALSE(svg_wire::check_request(request));
  request.magic = svg_wire::RESPONSE_MAGIC;
  EXPECT_TRUE(svg_wire::check_request(request));
}

}  // namespace
}  // namespace orvane::decode
