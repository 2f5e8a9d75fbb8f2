// Pictures whose every pixel differs from its neighbours, and the search for one of them drawn
// pixel for pixel in a screenshot: any shift by a fraction of a pixel or any blur changes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "e2e/support_x11.hpp"

namespace orvane::e2e {

// Opaque RGB pixels, rows from the top.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<Rgba> rgb;
  Rgba at(int x, int y) const { return rgb[static_cast<size_t>(y * width + x)]; }
};

// Noise from a seed: neighbouring pixels differ.
Pixels noise(int width, int height, uint32_t seed);
// As an RGBA PNG; false when it cannot be written.
bool write_png(const std::filesystem::path& path, const Pixels& p);
// Whether the screenshot holds the picture pixel for pixel somewhere.
bool found_exactly(const Screenshot& shot, const Pixels& p);
// For a failure message: the smallest mean difference (0-255 per channel) of the picture over
// the placements near the screenshot's centre.
double best_mean_error(const Screenshot& shot, const Pixels& p);

}  // namespace orvane::e2e
