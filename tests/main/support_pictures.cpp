#include "support_pictures.hpp"

#include <vector>

namespace orvane::app::testing {

std::string solid_png(uint32_t width, uint32_t height, Rgba colour) {
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (size_t c = 0; c < 4; ++c) rgba[i + c] = colour[c];
  }
  return test_support::encode_png(width, height, rgba);
}

}  // namespace orvane::app::testing
