// Small real picture files for the viewer tests: PNGs encoded with libspng, GIFs with giflib.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"

namespace orvane::app::testing {

using Rgba = std::array<uint8_t, 4>;
using test_support::TempFolder;

// A width x height PNG of one colour.
std::string solid_png(uint32_t width, uint32_t height, Rgba colour);

// A 2 x 2 GIF of four frames, red, green, blue and white in turn, each shown `hundredths` of a
// second, repeating forever.
std::vector<uint8_t> four_colour_animation(uint16_t hundredths);

}  // namespace orvane::app::testing
