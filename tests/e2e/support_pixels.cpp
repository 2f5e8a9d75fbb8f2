/*
 * Makes repeatable noise pictures and looks for them in window captures. The exact search answers
 * yes or no; the mean error says how far off the nearest placement was. Both compare red, green
 * and blue only.
 */
#include "e2e/support_pixels.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/png_fixture.hpp"

namespace orvane::e2e {
namespace {

bool matches_at(const Screenshot& shot, const Pixels& p, int ox, int oy) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgba s = shot.at(ox + x, oy + y);
      const Rgba w = p.at(x, y);
      if (s.r != w.r || s.g != w.g || s.b != w.b) return false;
    }
  }
  return true;
}

}  // namespace

Pixels noise(int width, int height, uint32_t seed) {
  Pixels p{width, height, {}};
  uint32_t state = seed * 2654435761u + 1;
  // Only the upper three bytes of the state become colour. The lowest byte of such a generator
  // repeats after at most 256 steps, so it is left out.
  for (int i = 0; i < width * height; ++i) {
    state = state * 1664525u + 1013904223u;
    p.rgb.push_back(Rgba{static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                         static_cast<uint8_t>(state >> 8), 255});
  }
  return p;
}

bool write_png(const std::filesystem::path& path, const Pixels& p) {
  std::vector<uint8_t> rgba;
  for (const Rgba& c : p.rgb) rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
  return test_support::write_png(path, static_cast<uint32_t>(p.width),
                                 static_cast<uint32_t>(p.height), rgba);
}

bool found_exactly(const Screenshot& shot, const Pixels& p) {
  // A picture larger than the screenshot leaves no offset to try, so the answer is false.
  for (int oy = 0; oy + p.height <= shot.height; ++oy) {
    for (int ox = 0; ox + p.width <= shot.width; ++ox) {
      if (matches_at(shot, p, ox, oy)) return true;
    }
  }
  return false;
}

double best_mean_error(const Screenshot& shot, const Pixels& p) {
  double best = 255.0;
  const int cx = (shot.width - p.width) / 2;
  const int cy = (shot.height - p.height) / 2;
  // Offsets stay within 40 pixels of the centred position and inside the screenshot. With no
  // offset left, the result stays at 255.
  for (int oy = std::max(0, cy - 40); oy <= cy + 40 && oy + p.height <= shot.height; ++oy) {
    for (int ox = std::max(0, cx - 40); ox <= cx + 40 && ox + p.width <= shot.width; ++ox) {
      double sum = 0;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const Rgba s = shot.at(ox + x, oy + y);
          const Rgba w = p.at(x, y);
          sum += std::abs(s.r - w.r) + std::abs(s.g - w.g) + std::abs(s.b - w.b);
        }
      }
      // Averaged over three channels per pixel: if each channel is off by 2, the result is 2.0.
      best = std::min(best, sum / (3.0 * p.width * p.height));
    }
  }
  return best;
}

}  // namespace orvane::e2e
