// What reaches the display: every format's pictures go through the same conversion to the
// display profile (an Adobe RGB display made here with lcms2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "decode/colour_fixtures.hpp"
#include "decode/colour_transform.hpp"
#include "decode/decode.hpp"
#include "decode/gif_fixtures.hpp"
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
  Bytes ico{0, 0, 1, 0, 1, 0, static_cast<uint8_t>(WIDTH), static_cast<uint8_t>(HEIGHT), 0, 0, 1, 0,
            32, 0};
  const auto size = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(size >> (8 * i)));
  ico.insert(ico.end(), {22, 0, 0, 0});
  ico.insert(ico.end(), payload.begin(), payload.end());
  return ico;
}

Bytes dib_payload(const uint8_t rgb[3]) {
  Bytes dib(40, 0);
  const auto put32 = [&dib](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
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
  std::ostringstream svg;
  svg << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << WIDTH << R"(" height=")" << HEIGHT
      << R"("><rect width="100%" height="100%" fill="rgb()" << int{rgb[0]} << ',' << int{rgb[1]}
      << ',' << int{rgb[2]} << ")\"/></svg>";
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
    ASSERT_GT(std::abs(int{expected[0]} + expected[1] + expected[2] - colour[0] - colour[1] - colour[2]), 10);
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

}  // namespace
}  // namespace orvane::decode
