// The extension dispatch and the raster path: content decides the format, the extension only
// when no signature matches; one frame or one error text per file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/path.hpp"
#include "common/build_paths.hpp"
#include "common/memory_stream.hpp"
#include "common/system_texts.hpp"
#include "decode/decode.hpp"
#include "decode/format_table.hpp"
#include "decode/gif_fixtures.hpp"
#include "decode/job.hpp"
#include "decode/pixels/orientation.hpp"
#include "decode/raster.hpp"
#include "decode/raster_picture.hpp"
#include "decode/sizing.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;

// The extension is what follows the last dot of the file name, unless that dot is the first
// character or nothing follows it.
TEST(DispatchExtension, LastDotOfTheFileNameLowerCasedAscii) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // Each maximal well-formed start of a broken UTF-8 sequence becomes one U+FFFD. E2 82 is a valid
  // beginning that is cut off, so it gives one. After ED the byte A0 is not allowed, so ED, A0 and
  // 80 are each replaced on their own and give three.
  const Case cases[] = {
      {"/p/photo.JPG", "jpg"},
      {"/p/photo.jpeg", "jpeg"},
      {"/p/archive.tar.GZ", "gz"},
      {"/p/noextension", ""},
      {"/p/.hidden", ""},  // the only dot is the first character
      {"/p/.hidden.PNG", "png"},
      {"/p/..", ""},
      {"/p/trailing.", ""},
      {"/p.d/file", ""},  // dots of folders do not count
      {"/p/x.WebP", "webp"},
      {"/p/x.\xC3\x89XT", "\xC3\x89xt"},  // only A-Z change
      {"/p/x.a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                              // invalid byte -> U+FFFD
      {"/p/x.\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence -> one U+FFFD
      {"/p/x.\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"/p/x.\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // valid 4-byte sequence kept
  };
  // Built from path text, so on Windows the ill-formed bytes arrive as U+FFFD already.
  for (const Case& c : cases) {
    EXPECT_EQ(dispatch_extension(path_from_utf8(c.path)), c.expected) << c.path;
  }
}

// The row a lookup found, by its name; "" for none.
std::string_view name_of(const Format* format) { return format ? format->name : ""; }

TEST(SniffFormat, Signatures) {
  struct Case {
    std::vector<uint8_t> head;
    std::string_view expected;
  };
  const Case cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "PNG"},
      {{0xff, 0xd8, 0xff, 0xe0}, "JPEG"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "GIF"},
      {{'G', 'I', 'F', '8', '7', 'a'}, "GIF"},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, "WebP"},
      {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, ""},
      {{'I', 'I', '*', 0}, "TIFF"},
      {{'M', 'M', 0, '*'}, "TIFF"},
      {{'B', 'M', 0, 0}, "BMP"},
      {{0, 0, 1, 0, 1, 0}, "ICO"},
      {{0, 0, 2, 0, 1, 0}, ""},     // a cursor file is not an icon
      {{0x89, 'P', 'N', 'G'}, ""},  // cut short
      {{'<', 's', 'v', 'g'}, ""},   // SVG is known by its extension only
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(name_of(sniff_format(c.head)), c.expected);
  EXPECT_EQ(name_of(format_for_extension("jpeg")), "JPEG");
  EXPECT_EQ(name_of(format_for_extension("tif")), "TIFF");
  EXPECT_EQ(name_of(format_for_extension("JPG")), "JPEG");  // ASCII letters folded
  EXPECT_EQ(name_of(format_for_extension("svg")), "SVG");
  EXPECT_EQ(name_of(format_for_extension("svgz")), "");
  EXPECT_EQ(name_of(format_for_extension("\xEF\xBD\x90ng")), "");  // full-width p
  EXPECT_EQ(name_of(format_for_extension("")), "");
}

TEST(FormatTable, ExtensionsInTheDialogsOrderAndThePathEachTakes) {
  EXPECT_THAT(format_extensions(), ::testing::ElementsAre("jpg", "jpeg", "png", "gif", "bmp", "tif",
                                                          "tiff", "webp", "ico", "svg"));
  struct Case {
    const char* path;
    DecodePath expected;
  };
  const Case cases[] = {
      {"/p/a.svg", DecodePath::Svg},          {"/p/a.SvG", DecodePath::Svg},
      {"/p/a.gif", DecodePath::Gif},          {"/p/a.GIF", DecodePath::Gif},
      {"/p/a.ico", DecodePath::Icon},         {"/p/a.png", DecodePath::Raster},
      {"/p/a.jpeg", DecodePath::Raster},      {"/p/a.webp", DecodePath::Raster},
      {"/p/a.txt", DecodePath::Raster},  // no row: the raster path sniffs it
      {"/p/noextension", DecodePath::Raster}, {"/p/a.svg.gz", DecodePath::Raster},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_path_for(c.path), c.expected) << c.path;
  // Every row the raster path may meet by content has a signature and a decoder; only the
  // decoder-to-size rows decode twice.
  for (const Format& format : formats()) {
    EXPECT_EQ(format.signature != nullptr, format.decode != nullptr) << format.name;
    EXPECT_EQ(format.path == DecodePath::Svg, format.decode == nullptr) << format.name;
    EXPECT_FALSE(format.extensions.empty()) << format.name;
  }
  EXPECT_NE(format_for_extension("jpg")->to_size, nullptr);
  EXPECT_NE(format_for_extension("webp")->to_size, nullptr);
  EXPECT_EQ(format_for_extension("png")->to_size, nullptr);
}

// GoogleTest builds a new fixture object for every test, so files written by one test are not in
// the folder of another.
class RasterPath : public ::testing::Test {
 protected:
  ScratchDir dir;
};

// The same PNG bytes are stored under five names, including a wrong extension and none at all, and
// each must give identical pixels.
TEST_F(RasterPath, ContentDecidesTheFormat) {
  const RgbaImage picture = pattern_image(40, 30, true);
  const std::vector<uint8_t> png = encode_png_rgba(picture);
  for (const char* name : {"picture.png", "picture.jpg", "picture", "picture.bmp", "picture.PNG"}) {
    write_bytes(dir / name, png);
    const Outcome outcome = run_raster(dir / name);
    // Stops before frames[0] is touched, since a failed decode delivers no frame.
    ASSERT_FALSE(outcome.error) << name << ": " << *outcome.error;
    ASSERT_EQ(outcome.frames.size(), 1u) << name;
    EXPECT_EQ(outcome.frames[0].pixels, picture.pixels) << name;
    EXPECT_TRUE(outcome.frames[0].delay.is_zero());
    EXPECT_EQ(outcome.frames[0].source_width, 40u);
    EXPECT_EQ(outcome.frames[0].source_height, 30u);
  }
}

// When no signature matches, a known extension still selects a decoder and that decoder's own text
// is reported. Without a known extension the general text is used. An empty file follows the same
// rule, so its text differs with its name.
TEST_F(RasterPath, FailuresGiveOneTextAndNoFrame) {
  const std::vector<uint8_t> garbage = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    std::string expected;
  };
  // The JPEG text quotes the first two bytes of the garbage: 'h' is 0x68 and 'e' is 0x65.
  const Case cases[] = {
      {"unknown.jpg", garbage, "Not a JPEG file: starts with 0x68 0x65"},
      {"unknown", garbage, TEXT_UNKNOWN_FORMAT},
      {"unknown.txt", garbage, TEXT_UNKNOWN_FORMAT},
      {"empty", {}, TEXT_UNKNOWN_FORMAT},
      {"empty.jpg", {}, "Empty input file"},
      {"empty.png", {}, spng_strerror(SPNG_IO_EOF)},
      {"empty.webp", {}, "VP8_STATUS_NOT_ENOUGH_DATA"},
  };
  for (const Case& c : cases) {
    write_bytes(dir / c.name, c.content);
    ::testing::internal::CaptureStderr();
    const Outcome outcome = run_raster(dir / c.name);
    // Image libraries may print their own messages, as libjpeg does by default. The returned text
    // must be the only output.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_TRUE(outcome.frames.empty()) << c.name;
    EXPECT_EQ(outcome.error.value_or("<none>"), c.expected) << c.name;
  }
}

TEST_F(RasterPath, MissingFileAndFolderGiveTheSystemText) {
  EXPECT_EQ(run_raster(dir / "absent.png").error.value_or(""), test_support::text_file_not_found());
  // Opening a folder succeeds on Linux; reading it fails with EISDIR.
  EXPECT_EQ(run_raster(dir.path()).error.value_or(""), test_support::text_folder_as_file());
}

TEST_F(RasterPath, OrientationSixIsDeliveredUpright) {
  // Stored 40 x 30 with Orientation 6 (camera held upright): shown 30 x 40.
  const RgbaImage stored = pattern_image(40, 30);
  JpegOptions options;
  options.quality = 100;
  // Sampling factors of 1 keep colour at full resolution. Together with quality 100 this keeps the
  // JPEG loss small enough for the tolerance below.
  options.h_samp = options.v_samp = 1;
  options.exif = exif_with_orientation(6, false);
  write_bytes(dir / "upright.jpg", encode_jpeg(rgb_of(stored), 40, 30, options));
  const Outcome outcome = run_raster(dir / "upright.jpg");
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  const DecodedImage& frame = outcome.frames[0];
  EXPECT_EQ(frame.width, 30u);
  EXPECT_EQ(frame.height, 40u);
  // The source size is also given as shown, not as stored, so width and height are swapped here
  // too.
  EXPECT_EQ(frame.source_width, 30u);
  EXPECT_EQ(frame.source_height, 40u);
  const RgbaImage expected = apply_orientation(stored, 6);
  // JPEG is lossy, so the pixels are compared within a tolerance and not for equality.
  EXPECT_LE(max_channel_difference(frame.pixels, expected.pixels), 12);
}

TEST_F(RasterPath, OrientedAndReducedEqualsReducedAfterOrienting) {
  // The path may reduce before it orients; the result must be that of orienting first.
  const RgbaImage stored = pattern_image(300, 170, true);
  // Covers all eight orientations. Values 5 to 8 swap width and height, so the 300 x 170 picture
  // must report a source size of 170 x 300 for them.
  for (uint16_t value = 1; value <= 8; ++value) {
    const std::string name = "oriented" + std::to_string(value) + ".png";
    write_bytes(dir / name, encode_png_rgba(stored, exif_with_orientation(value)));
    const Outcome outcome = run_raster(dir / name, 100);
    ASSERT_EQ(outcome.frames.size(), 1u) << name;
    // For value 6 the turned picture is 170 x 300. Reduced to a longest side of 100 it becomes 57
    // x 100, since 170 / 3 = 56.67 rounds up.
    const DecodedImage expected = fit_to_max_side(apply_orientation(stored, value), 100);
    const DecodedImage& got = outcome.frames[0];
    EXPECT_EQ(got.width, expected.width) << name;
    EXPECT_EQ(got.height, expected.height) << name;
    EXPECT_EQ(got.source_width, value >= 5 ? 170u : 300u) << name;
    EXPECT_EQ(got.source_height, value >= 5 ? 300u : 170u) << name;
    // Averaging before or after the turn may round a value differently, hence a tolerance of one
    // step.
    EXPECT_LE(max_channel_difference(got.pixels, expected.pixels), 1) << name;
  }
}

// A sink that turns the frame down is not a decoding error, so no text comes back. The single
// recorded frame shows that delivery was attempted once and not repeated.
TEST_F(RasterPath, RefusedDeliveryStillReturnsNoText) {
  write_bytes(dir / "a.png", encode_png_rgba(pattern_image(8, 8)));
  RecordingSink sink;
  sink.accept = false;
  EXPECT_EQ(decode_raster(DecodeJob{dir / "a.png", 1.0f, 4096}, sink), std::nullopt);
  EXPECT_EQ(sink.frames.size(), 1u);
}

// The content is a PNG under every name, so getting these exact pixels back shows that the file
// reached the raster path and was recognised by its signature.
TEST_F(RasterPath, DecodePictureSendsOtherExtensionsToTheRasterPath) {
  const RgbaImage picture = pattern_image(16, 9);
  for (const char* name : {"a.png", "a.JPEG", "a.tiff", "a.webp", "a", "a.svgz", "a.icon"}) {
    write_bytes(dir / name, encode_png_rgba(picture));
    RecordingSink sink;
    EXPECT_EQ(decode_picture(DecodeJob{dir / name, 1.0f, 4096}, sink), std::nullopt) << name;
    ASSERT_EQ(sink.frames.size(), 1u) << name;
    EXPECT_EQ(sink.frames[0].pixels, picture.pixels) << name;
  }
}

// An icon file whose only entry is a PNG of the picture (width and height below 256).
std::vector<uint8_t> png_icon(const RgbaImage& picture) {
  const std::vector<uint8_t> png = encode_png_rgba(picture);
  // The header laid out by hand, with what its fields say.
  // clang-format off
  std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0,  // reserved, type 1 (icon), one entry
                               static_cast<uint8_t>(picture.width),
                               static_cast<uint8_t>(picture.height),
                               0, 0, 1, 0, 32, 0};  // no palette, reserved, one plane, 32 bpp
  // clang-format on
  for (uint32_t value : {static_cast<uint32_t>(png.size()), uint32_t{22}}) {  // size, offset
    for (int shift = 0; shift < 32; shift += 8)
      icon.push_back(static_cast<uint8_t>(value >> shift));
  }
  icon.insert(icon.end(), png.begin(), png.end());
  return icon;
}

// GIF and ICO content named .png is still recognised, but this path delivers one still frame from
// it, even from an animation.
TEST_F(RasterPath, GifAndIcoContentUnderAnotherNameIsOneStillPicture) {
  // A two-frame animation, 100 x 100, 50 ms a frame.
  gif_test::FixtureGif animation;
  animation.width = 100;
  animation.height = 100;
  for (const uint8_t index : {uint8_t{0}, uint8_t{1}}) {
    animation.images.push_back(gif_test::filled_image(0, 0, 100, 100, index));
    // GIF delays count hundredths of a second, so 5 is 50 ms.
    animation.images.back().delay = 5;
  }
  const RgbaImage picture = pattern_image(24, 24);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"animation.png", gif_test::encode_gif(animation), 100, 100},
      {"icon.png", png_icon(picture), 24, 24},
  };
  for (const Case& c : cases) {
    const fs::path renamed = dir / c.name;
    write_bytes(renamed, c.bytes);
    const Outcome outcome = run_raster(renamed);
    ASSERT_FALSE(outcome.error) << renamed << ": " << *outcome.error;
    ASSERT_EQ(outcome.frames.size(), 1u) << renamed;
    // The animation's 50 ms must not show up on the still frame.
    EXPECT_TRUE(outcome.frames[0].delay.is_zero());
    EXPECT_EQ(outcome.frames[0].width, c.width) << renamed;
    EXPECT_EQ(outcome.frames[0].height, c.height) << renamed;
  }
  // The icon file from the loop is still in the folder. Its PNG entry is lossless, so the pixels
  // must match exactly.
  EXPECT_EQ(run_raster(dir / "icon.png").frames.at(0).pixels, picture.pixels);
}

// The text of a file of the source tree; empty when it cannot be read.
std::string source_text(const char* relative) {
  std::ifstream in(test_support::source_dir() / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every match of the pattern's first group within the part of the text from `from` to `to`.
std::vector<std::string> listed(const std::string& text, const std::string& from,
                                const std::string& to, const std::regex& pattern) {
  const size_t start = text.find(from);
  const size_t end = start == std::string::npos ? start : text.find(to, start);
  if (end == std::string::npos) return {};
  const std::string part = text.substr(start, end - start);
  std::vector<std::string> found;
  for (std::sregex_iterator it(part.begin(), part.end(), pattern), last; it != last; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// The installer's file types and the manual page's list are written out by hand: a format added to
// the table without them fails here.
TEST(FormatTable, InstallerAndManualPageListTheTablesExtensions) {
  const std::vector<std::string> extensions(format_extensions().begin(), format_extensions().end());
  const std::string installer = source_text("packaging/windows/orvane.nsi");
  ASSERT_FALSE(installer.empty()) << "packaging/windows/orvane.nsi not found";
  const std::regex installer_entry(R"re(\$\{MACRO\} "([a-z]+)")re");
  EXPECT_EQ(listed(installer, "!macro FOR_EACH_EXTENSION", "!macroend", installer_entry),
            extensions);
  const std::string manual = source_text("packaging/linux/orvane.1");
  ASSERT_FALSE(manual.empty()) << "packaging/linux/orvane.1 not found";
  const std::regex manual_entry(R"re(\.([a-z]+))re");
  EXPECT_EQ(listed(manual, "It reads pictures", "The content decides", manual_entry), extensions);
}

TEST(RasterStream, RecogniseRestoresThePosition) {
  std::vector<uint8_t> png = encode_png_rgba(pattern_image(5, 5));
  std::FILE* file = orvane::test_support::memory_stream(png.data(), png.size());
  ASSERT_NE(file, nullptr);
  auto format = recognise_format(file, format_for_extension("jpg"));
  ASSERT_TRUE(format.ok());
  EXPECT_EQ(name_of(*format), "PNG");
  EXPECT_EQ(std::ftell(file), 0);
  auto picture = decode_raster_stream(file, *format);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->image.width, 5u);
  std::fclose(file);
}

}  // namespace
}  // namespace orvane::decode
