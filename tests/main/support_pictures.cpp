/*
 * Makes the test pictures in memory as encoded bytes, a PNG from a filled RGBA buffer and a GIF
 * from a frame description.
 */
#include "support_pictures.hpp"

#include <vector>

#include "decode/gif_fixtures.hpp"

namespace orvane::app::testing {

std::string solid_png(uint32_t width, uint32_t height, Rgba colour) {
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (size_t c = 0; c < 4; ++c) rgba[i + c] = colour[c];
  }
  return test_support::encode_png(width, height, rgba);
}

std::vector<uint8_t> four_colour_animation(uint16_t hundredths) {
  gif_test::FixtureGif gif;
  gif.width = 2;
  gif.height = 2;
  gif.global_palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  gif.loop = 0;
  // The index serves as frame number and palette entry at once, so the palette's order above sets
  // the order of the colours.
  for (uint8_t index = 0; index < 4; ++index) {
    gif.images.push_back(gif_test::filled_image(0, 0, 2, 2, index));
    gif.images.back().delay = hundredths;
  }
  return gif_test::encode_gif(gif);
}

}  // namespace orvane::app::testing
