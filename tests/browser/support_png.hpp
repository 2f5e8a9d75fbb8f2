// Small PNG fixtures made in the test with libspng's encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "common/png_fixture.hpp"

namespace orvane::browser::testing {

// RGBA8 pixels of a width x height picture whose every byte depends on its position and the seed.
std::vector<uint8_t> pattern_pixels(uint32_t width, uint32_t height, uint8_t seed);

using test_support::encode_png;

}  // namespace orvane::browser::testing
