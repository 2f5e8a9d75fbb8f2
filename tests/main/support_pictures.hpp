// Small real picture files for the viewer tests: PNGs encoded with libspng into a temp folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"

namespace orvane::app::testing {

using Rgba = std::array<uint8_t, 4>;
using test_support::TempFolder;

// A width x height PNG of one colour.
std::string solid_png(uint32_t width, uint32_t height, Rgba colour);

}  // namespace orvane::app::testing
