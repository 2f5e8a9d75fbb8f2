// Small PNG fixtures made in the test with libspng's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::browser::testing {

// RGBA8 pixels of a width x height picture whose every byte depends on its position and the seed.
std::vector<uint8_t> pattern_pixels(uint32_t width, uint32_t height, uint8_t seed);

// The bytes of an 8-bit RGBA PNG of the given pixels.
std::string encode_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

}  // namespace orvane::browser::testing
