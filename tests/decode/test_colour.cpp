// Colour management: pictures that embed Adobe RGB, Display P3, ProPhoto or CMYK profiles (made
// here with lcms2) come out as the sRGB pattern they were made from; L*a*b* TIFFs agree with
// lcms2's own tificc; untagged and sRGB pictures are left exactly as they were; a profile that
// cannot be used is ignored without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/path.hpp"
#include "common/corpus.hpp"
#include "common/program_run.hpp"
#include "common/temp_folder.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/colour_fixtures.hpp"
#include "decode/decode.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"
#include "decode/recording_sink.hpp"

namespace orvane::decode {
namespace {

using namespace colour_testing;

using Sink = testing::RecordingSink;

// Decodes a file through the viewer's own decode step; the picture's RGB bytes (3 a pixel).
Bytes decode_rgb(const fs::path& path, DisplayProfile display = nullptr) {
  Sink sink;
  DecodeJob job{path, 1.0f, 16384};
  job.display_profile = std::move(display);
  const auto error = decode_picture(job, sink);
  EXPECT_FALSE(error.has_value()) << path << ": " << error.value_or("");
  if (sink.frames.size() != 1) return {};
  const DecodedImage& image = sink.frames[0];
  EXPECT_EQ(image.width, WIDTH);
  EXPECT_EQ(image.height, HEIGHT);
  Bytes rgb(size_t{image.width} * image.height * 3);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = image.pixels[i * 4 + c];
  }
  return rgb;
}

int max_difference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

double mean_difference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

constexpr size_t PIXELS = size_t{WIDTH} * HEIGHT;

std::shared_ptr<const Bytes> shared(Bytes bytes) {
  return std::make_shared<const Bytes>(std::move(bytes));
}

// The samples a JPEG holds as libjpeg decodes them into `space` (JCS_RGB or JCS_CMYK, whose
// Adobe-inverted files are turned back).
Bytes jpeg_samples(const Bytes& jpeg, J_COLOR_SPACE space) {
  const size_t channels = space == JCS_CMYK ? 4 : 3;
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = space;
  jpeg_start_decompress(&info);
  Bytes samples(PIXELS * channels);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = samples.data() + size_t{info.output_scanline} * WIDTH * channels;
    jpeg_read_scanlines(&info, &row, 1);
  }
  const bool inverted = space == JCS_CMYK && info.saw_Adobe_marker != 0;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (inverted) {
    for (auto& v : samples) v = static_cast<uint8_t>(255 - v);
  }
  return samples;
}

// ---- embedded profiles in every format ------------------------------------------------------

enum class Container { Jpeg, Png8, Png16, Webp, Tiff8, Tiff16, TiffFloat, Bmp, IcoPng };

const char* name_of(Container c) {
  switch (c) {
    case Container::Jpeg:
      return "jpeg";
    case Container::Png8:
      return "png8";
    case Container::Png16:
      return "png16";
    case Container::Webp:
      return "webp";
    case Container::Tiff8:
      return "tiff8";
    case Container::Tiff16:
      return "tiff16";
    case Container::TiffFloat:
      return "tifffloat";
    case Container::Bmp:
      return "bmp";
    case Container::IcoPng:
      return "icopng";
  }
  return "?";
}

struct EmbeddedCase {
  Container container;
  Space space;
  // Largest difference from lcms2's exact conversion of the stored samples, in 8-bit steps.
  int tolerance;
  // Share of samples (percent) that the stored numbers give to within a step of the original.
  size_t expressible = 90;
};

std::string case_name(const ::testing::TestParamInfo<EmbeddedCase>& info) {
  return std::string(name_of(info.param.container)) + "_" + name_of(info.param.space);
}

// An ICO of one entry whose payload is the PNG.
Bytes ico_with_png(const Bytes& png) {
  Bytes ico{0, 0, 1, 0, 1,  0, static_cast<uint8_t>(WIDTH), static_cast<uint8_t>(HEIGHT),
            0, 0, 1, 0, 32, 0};
  const auto size = static_cast<uint32_t>(png.size());
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(size >> (8 * i)));
  ico.insert(ico.end(), {22, 0, 0, 0});
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

// lcms2's exact (unoptimised) conversion of stored samples to sRGB: what the file means.
Bytes exact_srgb(const Bytes& profile, cmsUInt32Number format, const void* samples) {
  cmsHPROFILE source =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE target = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, format, target, TYPE_RGB_8, INTENT_PERCEPTUAL,
                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  Bytes out(PIXELS * 3);
  if (transform != nullptr) {
    cmsDoTransform(transform, samples, out.data(), static_cast<cmsUInt32Number>(PIXELS));
    cmsDeleteTransform(transform);
  }
  return out;
}

struct Tagged {
  fs::path path;
  Bytes reference;  // the stored samples converted exactly to sRGB
};

// Writes the pattern, converted into the space, in the container.
Tagged write_tagged(const test_support::TempFolder& dir, Container container, Space space,
                    const Bytes& profile, const Bytes& original) {
  const bool cmyk = space == Space::Cmyk;
  const cmsUInt32Number format8 = cmyk ? TYPE_CMYK_8 : TYPE_RGB_8;
  const cmsUInt32Number format16 = cmyk ? TYPE_CMYK_16 : TYPE_RGB_16;
  const size_t channels = cmyk ? 4 : 3;
  const Bytes samples8 =
      convert({}, TYPE_RGB_8, profile, format8, original.data(), PIXELS, channels);
  Tagged out{dir / (std::string("picture.") + name_of(container)),
             exact_srgb(profile, format8, samples8.data())};
  const fs::path& path = out.path;
  switch (container) {
    case Container::Jpeg: {
      const Bytes jpeg = encode_jpeg(samples8, static_cast<int>(channels), profile);
      write_file(path, jpeg);
      const Bytes stored = jpeg_samples(jpeg, cmyk ? JCS_CMYK : JCS_RGB);
      out.reference = exact_srgb(profile, format8, stored.data());
      break;
    }
    case Container::Png8:
      write_file(path, encode_png_rgb(samples8, 8, {profile}));
      break;
    case Container::Png16: {
      // 16-bit samples are converted from all their bits.
      const Bytes wide = convert({}, TYPE_RGB_8, profile, TYPE_RGB_16, original.data(), PIXELS, 6);
      write_file(path, encode_png_rgb(wide, 16, {profile}));
      out.reference = exact_srgb(profile, TYPE_RGB_16, wide.data());
      break;
    }
    case Container::Webp:
      write_file(path, encode_webp(rgb_to_rgba(samples8), profile));
      break;
    case Container::Tiff8:
      write_tiff(path, samples8.data(),
                 {cmyk ? uint16_t{PHOTOMETRIC_SEPARATED} : uint16_t{PHOTOMETRIC_RGB},
                  static_cast<uint16_t>(channels), 8, SAMPLEFORMAT_UINT},
                 profile);
      break;
    case Container::Tiff16: {
      const Bytes wide =
          convert({}, TYPE_RGB_8, profile, format16, original.data(), PIXELS, channels * 2);
      write_tiff(path, wide.data(),
                 {cmyk ? uint16_t{PHOTOMETRIC_SEPARATED} : uint16_t{PHOTOMETRIC_RGB},
                  static_cast<uint16_t>(channels), 16, SAMPLEFORMAT_UINT},
                 profile);
      out.reference = exact_srgb(profile, format16, wide.data());
      break;
    }
    case Container::TiffFloat: {
      const Bytes wide =
          convert({}, TYPE_RGB_8, profile, TYPE_RGB_FLT, original.data(), PIXELS, 12);
      write_tiff(path, wide.data(), {PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP}, profile);
      out.reference = exact_srgb(profile, TYPE_RGB_FLT, wide.data());
      break;
    }
    case Container::Bmp:
      write_file(path, encode_bmp_v5(samples8, profile, BMP_PROFILE_EMBEDDED));
      break;
    case Container::IcoPng:
      out.path = dir / "picture.ico";
      write_file(out.path, ico_with_png(encode_png_rgb(samples8, 8, {profile})));
      break;
  }
  return out;
}

class EmbeddedProfileTest : public ::testing::TestWithParam<EmbeddedCase> {};

// The decoded picture is lcms2's own reading of the stored samples (within rounding), and the
// sRGB original wherever the stored samples can tell it to within a step: 8-bit samples in a
// wider space cannot in the deepest shadows, where one stored step spans several sRGB steps.
TEST_P(EmbeddedProfileTest, DecodesToTheSrgbOriginal) {
  const EmbeddedCase& c = GetParam();
  const Bytes profile = profile_of(c.space);
  if (profile.empty()) GTEST_SKIP() << "no CMYK profile at " << CMYK_PROFILE;
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const Tagged tagged = write_tagged(dir, c.container, c.space, profile, original);
  const Bytes decoded = decode_rgb(tagged.path);
  ASSERT_EQ(decoded.size(), original.size());
  EXPECT_LE(max_difference(decoded, tagged.reference), c.tolerance);
  if (c.space == Space::Cmyk) {
    // A press gamut is smaller than sRGB's and its perceptual tables compress colours into it.
    EXPECT_LT(mean_difference(decoded, original), 12.0);
    return;
  }
  size_t expressible = 0;
  int worst = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    if (std::abs(tagged.reference[i] - original[i]) > 1) continue;
    ++expressible;
    worst = std::max(worst, std::abs(decoded[i] - original[i]));
  }
  EXPECT_LE(worst, 2);
  EXPECT_GT(expressible, original.size() * c.expressible / 100);
  // The stored numbers themselves are far from the original: the conversion did the work.
  const Bytes stored = convert({}, TYPE_RGB_8, profile, TYPE_RGB_8, original.data(), PIXELS, 3);
  EXPECT_GT(max_difference(stored, original), 10);
}

// Within this of lcms2's exact conversion: 8-bit input goes through its optimised 8-bit path.
constexpr int JPEG_TOLERANCE = 2;
// JPEG's own rounding leaves fewer samples within a step of the original.
constexpr size_t JPEG_EXPRESSIBLE = 75;
// lcms2's high-resolution CMYK tables against its exact pipeline.
constexpr int CMYK_TOLERANCE = 6;

INSTANTIATE_TEST_SUITE_P(
    Formats, EmbeddedProfileTest,
    ::testing::Values(
        EmbeddedCase{Container::Jpeg, Space::AdobeRgb, JPEG_TOLERANCE, JPEG_EXPRESSIBLE},
        EmbeddedCase{Container::Jpeg, Space::DisplayP3, JPEG_TOLERANCE, JPEG_EXPRESSIBLE},
        EmbeddedCase{Container::Jpeg, Space::ProPhoto, JPEG_TOLERANCE, JPEG_EXPRESSIBLE},
        EmbeddedCase{Container::Jpeg, Space::Cmyk, CMYK_TOLERANCE},
        EmbeddedCase{Container::Png8, Space::AdobeRgb, 2},
        EmbeddedCase{Container::Png8, Space::DisplayP3, 2},
        EmbeddedCase{Container::Png8, Space::ProPhoto, 2},
        EmbeddedCase{Container::Png16, Space::ProPhoto, 1},
        EmbeddedCase{Container::Webp, Space::AdobeRgb, 2},
        EmbeddedCase{Container::Webp, Space::DisplayP3, 2},
        EmbeddedCase{Container::Webp, Space::ProPhoto, 2},
        EmbeddedCase{Container::Tiff8, Space::AdobeRgb, 2},
        EmbeddedCase{Container::Tiff8, Space::DisplayP3, 2},
        EmbeddedCase{Container::Tiff8, Space::ProPhoto, 2},
        EmbeddedCase{Container::Tiff8, Space::Cmyk, CMYK_TOLERANCE},
        // Wide samples are converted before they are reduced to 8 bits: within one step.
        EmbeddedCase{Container::Tiff16, Space::AdobeRgb, 1},
        EmbeddedCase{Container::Tiff16, Space::ProPhoto, 1},
        EmbeddedCase{Container::Tiff16, Space::Cmyk, 1},
        EmbeddedCase{Container::TiffFloat, Space::DisplayP3, 1},
        EmbeddedCase{Container::TiffFloat, Space::ProPhoto, 1},
        EmbeddedCase{Container::Bmp, Space::AdobeRgb, 2},
        EmbeddedCase{Container::Bmp, Space::DisplayP3, 2},
        EmbeddedCase{Container::Bmp, Space::ProPhoto, 2},
        EmbeddedCase{Container::IcoPng, Space::DisplayP3, 2}),
    case_name);

// ---- pictures that need no conversion -------------------------------------------------------

// Untagged, sRGB-tagged (an lcms2-made sRGB profile, or PNG's sRGB chunk or its gAMA of 1/2.2)
// pictures decode to exactly the stored numbers, with no display profile or with an sRGB one.
TEST(ColourTest, SrgbPicturesKeepTheirNumbers) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const Bytes srgb = srgb_profile_bytes();
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"untagged.png", encode_png_rgb(original, 8, {})},
      {"icc.png", encode_png_rgb(original, 8, {srgb})},
      {"chunk.png", encode_png_rgb(original, 8, {Bytes{}, 1.0, std::nullopt, true})},
      {"gamma.png", encode_png_rgb(original, 8, {Bytes{}, 0.45455})},
      {"icc.webp", encode_webp(rgb_to_rgba(original), srgb)},
      {"icc.bmp", encode_bmp_v5(original, srgb, BMP_PROFILE_EMBEDDED)},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    write_file(path, c.file);
    EXPECT_EQ(max_difference(decode_rgb(path), original), 0) << c.name;
    EXPECT_EQ(max_difference(decode_rgb(path, shared(srgb)), original), 0) << c.name;
  }
  write_tiff(dir / "icc.tif", original.data(), {}, srgb);
  EXPECT_EQ(max_difference(decode_rgb(dir / "icc.tif"), original), 0);
  EXPECT_TRUE(profile_is_srgb(srgb));
  EXPECT_FALSE(profile_is_srgb(profile_of(Space::DisplayP3)));
}

// The display's profile is the target: an untagged picture on a P3 display is converted from
// sRGB, and a P3 picture on that display keeps its numbers.
TEST(ColourTest, ConvertsToTheDisplayProfile) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const Bytes p3 = profile_of(Space::DisplayP3);
  write_file(dir / "untagged.png", encode_png_rgb(original, 8, {}));
  const Bytes expected = convert({}, TYPE_RGB_8, p3, TYPE_RGB_8, original.data(), PIXELS, 3);
  EXPECT_LE(max_difference(decode_rgb(dir / "untagged.png", shared(p3)), expected), 1);

  write_file(dir / "p3.png", encode_png_rgb(expected, 8, {p3}));
  EXPECT_LE(max_difference(decode_rgb(dir / "p3.png", shared(p3)), expected), 1);
  // A display profile lcms2 cannot read leaves the display as sRGB.
  const Bytes garbage(700, 0x5A);
  EXPECT_LE(max_difference(decode_rgb(dir / "p3.png", shared(garbage)),
                           exact_srgb(p3, TYPE_RGB_8, expected.data())),
            2);
}

// ---- JPEG APP2 segments ---------------------------------------------------------------------

// A profile split over three APP2 segments is put together in sequence order, whatever order
// the segments come in; a missing, repeated or inconsistent segment leaves the picture as sRGB
// (exactly the numbers of the same file without any segment) and no error.
TEST(ColourTest, JpegIccSegments) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const Bytes p3 = profile_of(Space::DisplayP3);
  const Bytes stored = convert({}, TYPE_RGB_8, p3, TYPE_RGB_8, original.data(), PIXELS, 3);
  const size_t third = p3.size() / 3;
  const Bytes s1 = icc_segment(p3, 0, third, 1, 3);
  const Bytes s2 = icc_segment(p3, third, 2 * third, 2, 3);
  const Bytes s3 = icc_segment(p3, 2 * third, p3.size(), 3, 3);
  write_file(dir / "plain.jpg", encode_jpeg(stored, 3, {}));
  const Bytes plain = decode_rgb(dir / "plain.jpg");
  struct Case {
    const char* name;
    std::vector<Bytes> segments;
    bool converted;
  };
  const Case cases[] = {
      {"in_order", {s1, s2, s3}, true},
      {"shuffled", {s2, s3, s1}, true},
      {"missing", {s1, s3}, false},
      {"repeated", {s1, s2, s2, s3}, false},
      {"count_changes", {s1, icc_segment(p3, third, 2 * third, 2, 4), s3}, false},
      {"sequence_zero", {icc_segment(p3, 0, p3.size(), 0, 1)}, false},
      {"beyond_count", {s1, s2, s3, icc_segment(p3, 0, 4, 4, 3)}, false},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / (std::string(c.name) + ".jpg");
    write_file(path, encode_jpeg(stored, 3, {}, &c.segments));
    const Bytes decoded = decode_rgb(path);
    if (c.converted) {
      const Bytes samples = jpeg_samples(read_file(path), JCS_RGB);
      EXPECT_LE(max_difference(decoded, exact_srgb(p3, TYPE_RGB_8, samples.data())), JPEG_TOLERANCE)
          << c.name;
      EXPECT_GT(max_difference(decoded, plain), 10) << c.name;
    } else {
      EXPECT_EQ(max_difference(decoded, plain), 0) << c.name;
    }
  }
}

// A tall 4:2:0 JPEG, whose rows libjpeg hands out in uneven steps, is converted in bands on other
// threads while it decodes: every row of it, the first band to the last.
TEST(ColourTest, JpegBandsCoverEveryRow) {
  test_support::TempFolder dir;
  const Bytes p3 = profile_of(Space::DisplayP3);
  constexpr uint32_t width = 300, height = 700;
  const uint8_t srgb_red[3] = {255, 0, 0};
  const Bytes p3_red = convert({}, TYPE_RGB_8, p3, TYPE_RGB_8, srgb_red, 1, 3);
  Bytes rgb(size_t{width} * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = p3_red[i % 3];
  // libjpeg's default 4:2:0 at quality 95, the profile through jpeg_write_icc_profile.
  write_file(dir / "tall.jpg", encode_jpeg(rgb, 3, p3, nullptr, {width, height, 95, true}));

  Sink sink;
  ASSERT_FALSE(decode_picture(DecodeJob{dir / "tall.jpg", 1.0f, 16384}, sink).has_value());
  ASSERT_EQ(sink.frames.size(), 1u);
  const DecodedImage& image = sink.frames[0];
  ASSERT_EQ(image.pixels.size(), size_t{width} * height * 4);
  uint32_t bad_rows = 0;
  for (uint32_t y = 0; y < height; ++y) {
    bool bad = false;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = image.pixels.data() + (size_t{y} * width + x) * 4;
      bad |= p[0] < 252 || p[1] > 4 || p[2] > 4;
    }
    bad_rows += bad;
  }
  EXPECT_EQ(bad_rows, 0u);
}

// A grey JPEG with a grey profile (gamma 1.0) is converted through it.
TEST(ColourTest, GreyProfile) {
  test_support::TempFolder dir;
  Bytes grey(PIXELS);
  for (size_t i = 0; i < PIXELS; ++i) grey[i] = static_cast<uint8_t>((i % WIDTH) * 4 + 2);
  const Bytes linear = grey_profile(1.0);
  // sRGB grey as RGB, into the linear grey space.
  Bytes rgb(PIXELS * 3);
  for (size_t i = 0; i < PIXELS; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey[i];
  const Bytes stored = convert({}, TYPE_RGB_8, linear, TYPE_GRAY_8, rgb.data(), PIXELS, 1);
  write_file(dir / "grey.jpg", encode_jpeg(stored, 1, linear));
  // Linear 8-bit grey is coarse in the shadows; compare where it has steps to spare.
  const Bytes decoded = decode_rgb(dir / "grey.jpg");
  ASSERT_EQ(decoded.size(), rgb.size());
  int worst = 0;
  for (size_t i = 0; i < PIXELS; ++i) {
    if (grey[i] < 64) continue;
    for (size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(decoded[i * 3 + c] - rgb[i * 3 + c]));
  }
  EXPECT_LE(worst, JPEG_TOLERANCE);
  EXPECT_GT(max_difference(Bytes(stored.begin(), stored.end()), grey), 30);
}

// ---- profiles that cannot be used ---------------------------------------------------------

// Garbage, a cut-off profile, a grey profile on RGB samples and a device link are ignored: the
// picture shows as sRGB, no error text, nothing printed.
TEST(ColourTest, UnusableProfilesAreIgnoredSilently) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const Bytes adobe = profile_of(Space::AdobeRgb);
  Bytes garbage(900);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::pair<const char*, Bytes> profiles[] = {
      {"garbage", garbage},
      {"cut_off", Bytes(adobe.begin(), adobe.begin() + 200)},
      {"grey", grey_profile(1.8)},
  };
  for (const auto& [name, profile] : profiles) {
    const std::string base = name;
    write_file(dir / (base + ".png"), encode_png_rgb(original, 8, {profile}));
    write_file(dir / (base + ".webp"), encode_webp(rgb_to_rgba(original), profile));
    write_file(dir / (base + ".bmp"), encode_bmp_v5(original, profile, BMP_PROFILE_EMBEDDED));
    write_tiff(dir / (base + ".tif"), original.data(), {}, profile);
    write_file(dir / (base + ".jpg"), encode_jpeg(original, 3, profile));
    write_file(dir / "plain.jpg", encode_jpeg(original, 3, {}));
    const Bytes plain_jpeg = decode_rgb(dir / "plain.jpg");
    for (const char* extension : {".png", ".webp", ".bmp", ".tif", ".jpg"}) {
      const fs::path path = dir / (base + extension);
      ::testing::internal::CaptureStderr();
      ::testing::internal::CaptureStdout();
      const Bytes decoded = decode_rgb(path, shared(profile_of(Space::DisplayP3)));
      const Bytes as_srgb = decode_rgb(std::string(extension) == ".jpg" ? dir / "plain.jpg" : path,
                                       shared(profile_of(Space::DisplayP3)));
      const std::string out = ::testing::internal::GetCapturedStdout();
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, "") << path;
      EXPECT_EQ(out, "") << path;
      // Shown as sRGB on the P3 display: the same numbers an untagged copy gets.
      const Bytes untagged_expected =
          convert({}, TYPE_RGB_8, profile_of(Space::DisplayP3), TYPE_RGB_8,
                  (std::string(extension) == ".jpg" ? plain_jpeg : original).data(), PIXELS, 3);
      EXPECT_LE(max_difference(decoded, untagged_expected), 1) << path;
      EXPECT_EQ(max_difference(decoded, as_srgb), 0) << path;
    }
  }
}

// A BMP V5 header that links a profile by file name, or points its embedded profile outside the
// file, is shown as sRGB.
TEST(ColourTest, BmpProfileOutsideTheFileOrLinked) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const Bytes adobe = profile_of(Space::AdobeRgb);
  const Bytes stored = convert({}, TYPE_RGB_8, adobe, TYPE_RGB_8, original.data(), PIXELS, 3);
  constexpr uint32_t LINKED = 0x4C494E4B;  // 'LINK'
  write_file(dir / "linked.bmp", encode_bmp_v5(stored, adobe, LINKED));
  write_file(dir / "outside.bmp", encode_bmp_v5(stored, adobe, BMP_PROFILE_EMBEDDED, 1));
  EXPECT_EQ(max_difference(decode_rgb(dir / "linked.bmp"), stored), 0);
  EXPECT_EQ(max_difference(decode_rgb(dir / "outside.bmp"), stored), 0);
}

// ---- PNG gAMA and cHRM ----------------------------------------------------------------------

// Without iCCP and sRGB, gAMA and cHRM describe the colours: a linear-light picture (gAMA
// 1.0) and one in Adobe RGB's primaries at gamma 2.2 come out as the original.
TEST(ColourTest, PngGammaAndChromaticities) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const spng_chrm adobe_chrm{0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
  struct Case {
    const char* name;
    Bytes profile;
    PngColour colour;
    int bits;
  };
  const Case cases[] = {
      {"linear",
       rgb_profile(d65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}},
                   cmsBuildGamma(nullptr, 1.0)),
       {Bytes{}, 1.0},
       16},
      {"adobe_chrm",
       rgb_profile(d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                   cmsBuildGamma(nullptr, 2.2)),
       {Bytes{}, 1.0 / 2.2, adobe_chrm},
       8},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / (std::string(c.name) + ".png");
    // 16-bit PNG samples are converted from all their bits.
    Bytes reference;
    if (c.bits == 16) {
      const Bytes wide =
          convert({}, TYPE_RGB_8, c.profile, TYPE_RGB_16, original.data(), PIXELS, 6);
      write_file(path, encode_png_rgb(wide, 16, c.colour));
      reference = exact_srgb(c.profile, TYPE_RGB_16, wide.data());
    } else {
      const Bytes stored =
          convert({}, TYPE_RGB_8, c.profile, TYPE_RGB_8, original.data(), PIXELS, 3);
      write_file(path, encode_png_rgb(stored, 8, c.colour));
      reference = exact_srgb(c.profile, TYPE_RGB_8, stored.data());
    }
    const Bytes decoded = decode_rgb(path);
    EXPECT_LE(max_difference(decoded, reference), 2) << c.name;
    EXPECT_LT(mean_difference(decoded, original), 1.5) << c.name;
  }
}

// ---- L*a*b* TIFF ----------------------------------------------------------------------------

// lcms2's TIFF converter: Debian's on Linux, the one scripts/windows/build-deps.sh builds from the
// same lcms2 source into the sysroot on Windows.
const fs::path TIFICC = path_from_utf8(ORVANE_TIFICC);

// Runs tificc on a file into sRGB with perceptual intent and black-point compensation; the RGB
// bytes of its output, or empty when it is not installed or fails.
Bytes tificc_reference(const fs::path& in, const fs::path& out, const std::string& input = "") {
  if (!fs::exists(TIFICC)) return {};
  std::vector<std::string> args = {"-t0", "-b", "-c0"};
  if (!input.empty()) args.push_back(input);
  args.push_back(path_to_utf8(in));
  args.push_back(path_to_utf8(out));
  const test_support::ProgramRun run = test_support::run_program(TIFICC, args);
  if (run.exit_code != 0) return {};
  TIFF* tif = open_tiff(out, "r");
  if (tif == nullptr) return {};
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  Bytes rgb;
  if (bits == 8 && samples >= 3) {
    Bytes row(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
      for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t c = 0; c < 3; ++c) rgb.push_back(row[size_t{x} * samples + c]);
      }
    }
  }
  TIFFClose(tif);
  return rgb;
}

// CIELab (8 and 16 bits) and ICCLab (8 bits) TIFFs made from the pattern: the original within the
// rounding of the stored L*a*b*, and for 8 bits the same numbers as lcms2's tificc gives without
// precalculated tables (-c0; its tables stray in the shadows). tificc reads 16-bit CIELab a* and
// b* otherwise than TIFF 6.0 section 23 (signed, in 1/256 units) says, so 16 bits are checked
// against the original alone.
TEST(ColourTest, LabTiffsMatchTificc) {
  test_support::TempFolder dir;
  const Bytes original = srgb_pattern();
  std::vector<double> lab(PIXELS * 3);
  {
    const Bytes doubles = convert({}, TYPE_RGB_8, {}, TYPE_Lab_DBL, original.data(), PIXELS, 24);
    std::memcpy(lab.data(), doubles.data(), doubles.size());
  }
  struct Case {
    const char* name;
    uint16_t photometric;
    uint16_t bits;
    // Against the original: 8-bit a* and b* in whole units are coarse in the shadows.
    int tolerance;
  };
  const Case cases[] = {
      {"cielab8", PHOTOMETRIC_CIELAB, 8, 16},
      {"icclab8", PHOTOMETRIC_ICCLAB, 8, 16},
      {"cielab16", PHOTOMETRIC_CIELAB, 16, 1},
  };
  bool compared = false;
  for (const Case& c : cases) {
    Bytes samples(PIXELS * 3 * c.bits / 8);
    for (size_t i = 0; i < PIXELS; ++i) {
      const double L = lab[i * 3], a = lab[i * 3 + 1], b = lab[i * 3 + 2];
      if (c.bits == 8) {
        samples[i * 3] = static_cast<uint8_t>(std::lround(L * 255.0 / 100.0));
        const long offset = c.photometric == PHOTOMETRIC_ICCLAB ? 128 : 0;
        samples[i * 3 + 1] = static_cast<uint8_t>(std::clamp(std::lround(a), -128L, 127L) + offset);
        samples[i * 3 + 2] = static_cast<uint8_t>(std::clamp(std::lround(b), -128L, 127L) + offset);
      } else {
        uint16_t v[3] = {static_cast<uint16_t>(std::lround(L * 65535.0 / 100.0)),
                         static_cast<uint16_t>(static_cast<int16_t>(std::lround(a * 256.0))),
                         static_cast<uint16_t>(static_cast<int16_t>(std::lround(b * 256.0)))};
        std::memcpy(samples.data() + i * 6, v, sizeof v);
      }
    }
    const fs::path path = dir / (std::string(c.name) + ".tif");
    write_tiff(path, samples.data(), {c.photometric, 3, c.bits, SAMPLEFORMAT_UINT}, {});
    const Bytes decoded = decode_rgb(path);
    EXPECT_LE(max_difference(decoded, original), c.tolerance) << c.name;
    EXPECT_LT(mean_difference(decoded, original), 1.0) << c.name;
    const Bytes reference =
        tificc_reference(path, dir / (std::string(c.name) + "_tificc.tif"), "-i*Lab");
    if (reference.empty() || c.bits != 8) continue;
    compared = true;
    EXPECT_LE(max_difference(decoded, reference), 1) << c.name;
  }
  if (!compared) GTEST_SKIP() << "no tificc at " << TIFICC << " for the reference";
}

// The corpus TIFFs that embed a profile come out as tificc converts them.
TEST(ColourTest, CorpusTiffProfilesMatchTificc) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path corpus = test_support::corpus_path("tiff/exampletiffs");
  if (!fs::exists(TIFICC)) GTEST_SKIP() << "no tificc at " << TIFICC;
  test_support::TempFolder dir;
  int compared = 0;
  // 8-bit RGB files (tificc does not read the half floats of spring.tif as libtiff defines them).
  for (const char* name :
       {"poppies.tif", "shapes_lzw.tif", "shapes_deflate.tif", "shapes_lzw_tiled.tif"}) {
    const fs::path path = corpus / name;
    if (!fs::exists(path)) continue;
    const Bytes reference = tificc_reference(path, dir / name);
    if (reference.empty()) continue;
    Sink sink;
    ASSERT_FALSE(decode_picture(DecodeJob{path, 1.0f, 16384}, sink).has_value()) << name;
    ASSERT_EQ(sink.frames.size(), 1u);
    const DecodedImage& image = sink.frames[0];
    ASSERT_EQ(reference.size(), size_t{image.width} * image.height * 3) << name;
    int worst = 0;
    for (size_t i = 0; i < reference.size() / 3; ++i) {
      for (size_t c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(image.pixels[i * 4 + c] - reference[i * 3 + c]));
      }
    }
    EXPECT_LE(worst, 2) << name;
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no corpus TIFF that tificc converts";
}

// ---- memory ---------------------------------------------------------------------------------

// Profile bytes count against the allowance: a profile that does not fit is left out (the
// picture is shown, as sRGB), and what the segments held is given back.
TEST(ColourTest, ProfilesCountAgainstTheAllowance) {
  const Bytes adobe = profile_of(Space::AdobeRgb);
  const Bytes png = encode_png_rgb(srgb_pattern(), 8, {adobe});
  {
    MemoryBudget roomy(DECODE_MEMORY_LIMIT);
    ColourTag tag;
    ASSERT_TRUE(decode_png_memory(png, roomy, &tag).ok());
    EXPECT_EQ(tag.icc, adobe);
  }
  {
    // Room for libspng's rows but not for the profile as well.
    MemoryBudget tight(PIXELS * 0 + 8 * WIDTH * 2 + 3 * (WIDTH * 3 + 1) + 8 * WIDTH);
    ColourTag tag;
    auto image = decode_png_memory(png, tight, &tag);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_TRUE(tag.icc.empty());
  }
  MemoryBudget budget(1000);
  {
    IccSegments segments(budget);
    ASSERT_NE(segments.begin_segment(1, 2, 600), nullptr);
    EXPECT_EQ(budget.used(), 600u);
    EXPECT_EQ(segments.begin_segment(2, 2, 600), nullptr);  // over the allowance: given up
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_TRUE(segments.assemble().empty());
  }
  EXPECT_EQ(budget.used(), 0u);
}

}  // namespace
}  // namespace orvane::decode
