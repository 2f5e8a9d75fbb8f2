// What reaches the display: every format's pictures go through the same conversion to the
// display profile (an Adobe RGB display made here with lcms2), and 16-bit PNG samples are
// converted from all their 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/colour_fixtures.hpp"
#include "decode/decode.hpp"
#include "decode/gif_fixtures.hpp"
#include "decode/job.hpp"
#include "decode/recording_sink.hpp"

namespace orvane::decode {
namespace {

using namespace colour_testing;

constexpr size_t PIXELS = size_t{WIDTH} * HEIGHT;

// The first frame a decode of the file delivers, or an empty picture.
DecodedImage first_frame(const fs::path& path, const DisplayProfile& display) {
  testing::RecordingSink sink;
  DecodeJob job{path, 1.0f, 16384};
  job.display_profile = display;
  const auto error = decode_picture(job, sink);
  EXPECT_FALSE(error.has_value()) << path << ": " << error.value_or("");
  if (sink.frames.empty()) return {};
  return std::move(sink.frames.front());
}

// The colour of the middle pixel.
std::array<int, 3> middle(const DecodedImage& image) {
  if (image.pixels.size() < size_t{image.width} * image.height * 4 || image.width == 0) {
    return {-1, -1, -1};
  }
  const size_t at = (size_t{image.height / 2} * image.width + image.width / 2) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

Bytes flat_rgb(const uint8_t rgb[3]) {
  Bytes out;
  for (size_t i = 0; i < PIXELS; ++i) out.insert(out.end(), rgb, rgb + 3);
  return out;
}

// An ICO of one entry whose payload is a PNG, or a 32-bit DIB (BITMAPINFOHEADER, rows bottom-up
// in BGRA, the height doubled for the AND mask, whose zero rows follow).
Bytes ico_with(const Bytes& payload) {
  Bytes ico{0, 0, 1, 0, 1,  0, static_cast<uint8_t>(WIDTH), static_cast<uint8_t>(HEIGHT),
            0, 0, 1, 0, 32, 0};
  const auto size = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(size >> (8 * i)));
  ico.insert(ico.end(), {22, 0, 0, 0});
  ico.insert(ico.end(), payload.begin(), payload.end());
  return ico;
}

Bytes dib_payload(const uint8_t rgb[3]) {
  Bytes dib(40, 0);
  const auto put32 = [&dib](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      dib[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, WIDTH);
  put32(8, HEIGHT * 2);
  dib[12] = 1;   // planes
  dib[14] = 32;  // bits per pixel
  for (size_t i = 0; i < PIXELS; ++i) dib.insert(dib.end(), {rgb[2], rgb[1], rgb[0], 255});
  dib.resize(dib.size() + size_t{(WIDTH + 31) / 32 * 4} * HEIGHT, 0);
  return dib;
}

Bytes gif_of(const uint8_t rgb[3]) {
  gif_test::FixtureGif gif;
  gif.width = WIDTH;
  gif.height = HEIGHT;
  gif.global_palette = {gif_test::Rgb{rgb[0], rgb[1], rgb[2]}, gif_test::Rgb{0, 0, 0}};
  gif.images.push_back(gif_test::filled_image(0, 0, WIDTH, HEIGHT, 0));
  return gif_test::encode_gif(gif);
}

std::string svg_of(const uint8_t rgb[3]) {
  char fill[8];
  std::snprintf(fill, sizeof fill, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  std::ostringstream svg;
  svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << WIDTH << R"(" height=")" << HEIGHT
      << R"("><rect width=")" << WIDTH << R"(" height=")" << HEIGHT << R"(" fill=")" << fill
      << R"("/></svg>)";
  return svg.str();
}

// One flat sRGB colour in every format the viewer reads (untagged, or tagged as sRGB where the
// format says so: BMP's sRGB colour space), under an Adobe RGB display: each shows what lcms2
// makes of that colour for the display, and all show the same.
TEST(DisplayColours, EveryFormatGoesThroughTheDisplayTransform) {
  test_support::TempFolder dir;
  const uint8_t colours[][3] = {{255, 0, 0}, {40, 190, 110}};
  const Bytes adobe = profile_of(Space::AdobeRgb);
  const DisplayProfile display = std::make_shared<const Bytes>(adobe);
  constexpr uint32_t BMP_SRGB = 0x73524742;  // 'sRGB'
  for (const auto& colour : colours) {
    const Bytes flat = flat_rgb(colour);
    struct File {
      const char* name;
      Bytes bytes;
    };
    const std::string svg = svg_of(colour);
    const File files[] = {
        {"flat.png", encode_png_rgb(flat, 8, {})},
        {"flat.jpg", encode_jpeg(flat, 3, {})},
        {"flat.gif", gif_of(colour)},
        {"png_payload.ico", ico_with(encode_png_rgb(flat, 8, {}))},
        {"dib_payload.ico", ico_with(dib_payload(colour))},
        {"flat.webp", encode_webp(rgb_to_rgba(flat), {})},
        {"flat.bmp", encode_bmp_v5(flat, {}, BMP_SRGB)},
        {"flat.svg", Bytes(svg.begin(), svg.end())},
    };
    write_tiff(dir / "flat.tif", flat.data(), {}, {});
    std::vector<std::string> names{"flat.tif"};
    for (const File& file : files) {
      write_file(dir / file.name, file.bytes);
      names.emplace_back(file.name);
    }
    const Bytes expected = convert({}, TYPE_RGB_8, adobe, TYPE_RGB_8, colour, 1, 3);
    ASSERT_GT(
        std::abs(int{expected[0]} + expected[1] + expected[2] - colour[0] - colour[1] - colour[2]),
        10);
    for (const std::string& name : names) {
      const auto plain = middle(first_frame(dir / name, nullptr));
      const auto shown = middle(first_frame(dir / name, display));
      // The stored colour as this format gives it back (JPEG rounds), then the display's reading.
      const uint8_t stored[3] = {static_cast<uint8_t>(plain[0]), static_cast<uint8_t>(plain[1]),
                                 static_cast<uint8_t>(plain[2])};
      const Bytes want = convert({}, TYPE_RGB_8, adobe, TYPE_RGB_8, stored, 1, 3);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(plain[c], colour[c], 2) << name << " channel " << c << " on an sRGB display";
        EXPECT_NEAR(shown[c], want[c], 1) << name << " channel " << c << " on an Adobe RGB display";
        EXPECT_NEAR(shown[c], expected[c], 2) << name << " channel " << c << " against the PNG's";
      }
    }
  }
}

// ---- 16-bit PNG samples ------------------------------------------------------------------------

struct WideCase {
  const char* name;
  uint8_t colour_type;  // SPNG_COLOR_TYPE_TRUECOLOR (RGB) or _GRAYSCALE_ALPHA
  bool interlaced;
  PngColour colour;
  Bytes source;          // the colours the samples are in, as lcms2 reads them (empty: sRGB)
  Bytes display;         // empty: sRGB
  bool in_icon = false;  // the PNG as the payload of an ICO
};

// Ramps over the whole 16-bit range, dense in the shadows: red rises, blue falls, green rises
// with the square of the position; with alpha, alpha falls. Grey takes the red ramp.
std::vector<uint16_t> wide_ramp(size_t channel, bool grey) {
  std::vector<uint16_t> v(PIXELS);
  for (size_t i = 0; i < PIXELS; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(PIXELS - 1);
    const double value = grey ? t : channel == 0 ? t : channel == 1 ? t * t : 1.0 - t;
    v[i] = static_cast<uint16_t>(std::lround(value * 65535.0));
  }
  return v;
}

// lcms2's unoptimised conversion of pixels between two profiles (empty: sRGB), as doubles 0..1.
std::vector<double> exact_conversion(const Bytes& from, cmsUInt32Number in_format, const Bytes& to,
                                     const void* pixels) {
  const auto open = [](const Bytes& bytes) {
    return bytes.empty()
               ? cmsCreate_sRGBProfile()
               : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  };
  cmsHPROFILE source = open(from);
  cmsHPROFILE target = open(to);
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, in_format, target, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  std::vector<double> out(PIXELS * 3, -1.0);
  if (transform == nullptr) return out;
  cmsDoTransform(transform, pixels, out.data(), static_cast<cmsUInt32Number>(PIXELS));
  cmsDeleteTransform(transform);
  return out;
}

// The decoded picture against lcms2's unoptimised floating-point conversion of the 16-bit
// samples from the source to the display (perceptual, black-point compensation): the largest
// difference in 8-bit steps.
TEST(DisplayColours, SixteenBitPngsAreConvertedFromSixteenBits) {
  test_support::TempFolder dir;
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE srgb_primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  const cmsCIExyYTRIPLE adobe_primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  const spng_chrm adobe_chrm{0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
  const Bytes linear = rgb_profile(d65, srgb_primaries, cmsBuildGamma(nullptr, 1.0));
  constexpr uint8_t RGB = SPNG_COLOR_TYPE_TRUECOLOR;
  constexpr uint8_t GREY_ALPHA = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  // Built one by one: mingw-w64's GCC 12 takes the vectors of a braced table of these for
  // uninitialised.
  std::vector<WideCase> cases;
  const auto add = [&cases](const char* name, uint8_t type, bool interlaced, PngColour colour,
                            Bytes source, Bytes display, bool in_icon = false) {
    cases.push_back(WideCase{name, type, interlaced, std::move(colour), std::move(source),
                             std::move(display), in_icon});
  };
  const auto gamma = [](double value) {
    PngColour colour;
    colour.gamma = value;
    return colour;
  };
  const auto icc = [](Bytes profile) {
    PngColour colour;
    colour.icc = std::move(profile);
    return colour;
  };
  PngColour adobe_chunks = gamma(1.0 / 2.2);
  adobe_chunks.chrm = adobe_chrm;
  add("gamma_1", RGB, false, gamma(1.0), linear, {});
  add("gamma_1_interlaced", RGB, true, gamma(1.0), linear, {});
  add("gamma_1_grey_alpha", GREY_ALPHA, false, gamma(1.0), linear, {});
  add("chrm_adobe", RGB, false, adobe_chunks,
      rgb_profile(d65, adobe_primaries, cmsBuildGamma(nullptr, 2.2)), {});
  add("iccp_prophoto", RGB, false, icc(profile_of(Space::ProPhoto)), profile_of(Space::ProPhoto),
      {});
  add("iccp_grey_linear", GREY_ALPHA, false, icc(grey_profile(1.0)), grey_profile(1.0), {});
  add("untagged_adobe_display", RGB, false, PngColour{}, {}, profile_of(Space::AdobeRgb));
  add("gamma_1_adobe_display", RGB, true, gamma(1.0), linear, profile_of(Space::AdobeRgb));
  add("icon_payload_gamma_1_adobe_display", RGB, false, gamma(1.0), linear,
      profile_of(Space::AdobeRgb), true);

  for (const WideCase& c : cases) {
    const bool grey = c.colour_type == GREY_ALPHA;
    const size_t channels = grey ? 2 : 3;
    std::vector<std::vector<uint16_t>> ramps;
    for (size_t k = 0; k < channels; ++k)
      ramps.push_back(wide_ramp(grey && k == 1 ? 2 : k, grey && k == 0));
    Bytes samples(PIXELS * channels * 2);
    for (size_t i = 0; i < PIXELS; ++i) {
      for (size_t k = 0; k < channels; ++k) {
        std::memcpy(samples.data() + (i * channels + k) * 2, &ramps[k][i], 2);
      }
    }
    const fs::path path = dir / (std::string(c.name) + (c.in_icon ? ".ico" : ".png"));
    const Bytes png = encode_png_rgb(samples, 16, c.colour, c.colour_type, c.interlaced);
    write_file(path, c.in_icon ? ico_with(png) : png);

    // The reference: grey samples through a grey profile as grey, otherwise as RGB.
    const bool grey_profile_source = grey && !c.colour.icc.empty();
    std::vector<uint16_t> in;
    for (size_t i = 0; i < PIXELS; ++i) {
      if (grey_profile_source) {
        in.push_back(ramps[0][i]);
      } else if (grey) {
        in.insert(in.end(), {ramps[0][i], ramps[0][i], ramps[0][i]});
      } else {
        in.insert(in.end(), {ramps[0][i], ramps[1][i], ramps[2][i]});
      }
    }
    const std::vector<double> exact = exact_conversion(
        c.source, grey_profile_source ? TYPE_GRAY_16 : TYPE_RGB_16, c.display, in.data());
    const DisplayProfile display =
        c.display.empty() ? nullptr : std::make_shared<const Bytes>(c.display);
    const DecodedImage image = first_frame(path, display);
    ASSERT_EQ(image.pixels.size(), PIXELS * 4) << c.name;
    double worst = 0;
    size_t worst_at = 0;
    int alpha_worst = 0;
    for (size_t i = 0; i < PIXELS; ++i) {
      for (size_t k = 0; k < 3; ++k) {
        const double want = exact[i * 3 + k];
        const double error =
            std::fabs(image.pixels[i * 4 + k] - std::clamp(want, 0.0, 1.0) * 255.0);
        if (error > worst) {
          worst = error;
          worst_at = i;
        }
      }
      const int alpha = grey ? static_cast<int>(std::lround(ramps[1][i] * 255.0 / 65535.0)) : 255;
      alpha_worst = std::max(alpha_worst, std::abs(image.pixels[i * 4 + 3] - alpha));
    }
    ::testing::Test::RecordProperty(std::string("max_error_") + c.name, std::to_string(worst));
    EXPECT_LE(worst, 2.0) << c.name << ": " << worst << " steps off at pixel " << worst_at;
    EXPECT_LE(alpha_worst, 1) << c.name;
  }
}

}  // namespace
}  // namespace orvane::decode
