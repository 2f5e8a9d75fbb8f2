// EXIF orientation (EXIF 2.3, tag 0x0112): the transformation that turns the stored picture
// upright. Values 5-8 exchange rows and columns, so they write into a new buffer; the others work
// in place.
#include <algorithm>
#include <cstring>

#include "decode/pixels/orientation.hpp"
#include "decode/pixels/pixel_buffer.hpp"

namespace orvane::decode {
namespace {

uint32_t load_pixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store_pixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void mirror_left_right(RgbaImage& image) {
  const size_t w = image.width;
  for (size_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.pixels.data() + y * w * 4;
    for (size_t a = 0, b = w - 1; a < b; ++a, --b) {
      const uint32_t left = load_pixel(row + a * 4);
      store_pixel(row + a * 4, load_pixel(row + b * 4));
      store_pixel(row + b * 4, left);
    }
  }
}

void mirror_top_bottom(RgbaImage& image) {
  const size_t stride = size_t{image.width} * 4;
  if (image.height < 2) return;
  for (size_t a = 0, b = image.height - 1; a < b; ++a, --b) {
    std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(a * stride),
                     image.pixels.begin() + static_cast<std::ptrdiff_t>((a + 1) * stride),
                     image.pixels.begin() + static_cast<std::ptrdiff_t>(b * stride));
  }
}

// Writes source pixel (x, y) to destination (dx, dy) for the four transposing orientations. The
// destination is height wide and width tall.
template <typename Map>
RgbaImage transpose_with(const RgbaImage& image, Map map) {
  RgbaImage out;
  out.width = image.height;
  out.height = image.width;
  out.pixels = allocate_pixels(image.pixels.size());
  const size_t w = image.width;
  const size_t h = image.height;
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = out.pixels.data();
  // Work in square tiles so both source rows and destination rows stay in cache.
  constexpr size_t TILE = 64;
  for (size_t ty = 0; ty < h; ty += TILE) {
    const size_t y_end = std::min(h, ty + TILE);
    for (size_t tx = 0; tx < w; tx += TILE) {
      const size_t x_end = std::min(w, tx + TILE);
      for (size_t y = ty; y < y_end; ++y) {
        for (size_t x = tx; x < x_end; ++x) {
          size_t dx, dy;
          map(x, y, w, h, dx, dy);
          store_pixel(dst + (dy * h + dx) * 4, load_pixel(src + (y * w + x) * 4));
        }
      }
    }
  }
  return out;
}

}  // namespace

RgbaImage apply_orientation(RgbaImage image, uint16_t orientation) {
  switch (orientation) {
    case 2:
      mirror_left_right(image);
      return image;
    case 3:
      // Rotating by 180 degrees reverses the pixel order.
      for (size_t a = 0, n = image.pixels.size() / 4; n > 1 && a < n / 2; ++a) {
        uint8_t* p = image.pixels.data() + a * 4;
        uint8_t* q = image.pixels.data() + (n - 1 - a) * 4;
        const uint32_t v = load_pixel(p);
        store_pixel(p, load_pixel(q));
        store_pixel(q, v);
      }
      return image;
    case 4:
      mirror_top_bottom(image);
      return image;
    case 5:  // transpose: rotate 90 clockwise, then mirror left-right
      return transpose_with(image, [](size_t x, size_t y, size_t, size_t, size_t& dx, size_t& dy) {
        dx = y;
        dy = x;
      });
    case 6:  // rotate 90 clockwise
      return transpose_with(image,
                            [](size_t x, size_t y, size_t, size_t h, size_t& dx, size_t& dy) {
                              dx = h - 1 - y;
                              dy = x;
                            });
    case 7:  // transverse: rotate 270 clockwise, then mirror left-right
      return transpose_with(image,
                            [](size_t x, size_t y, size_t w, size_t h, size_t& dx, size_t& dy) {
                              dx = h - 1 - y;
                              dy = w - 1 - x;
                            });
    case 8:  // rotate 270 clockwise
      return transpose_with(image,
                            [](size_t x, size_t y, size_t w, size_t, size_t& dx, size_t& dy) {
                              dx = y;
                              dy = w - 1 - x;
                            });
    default:
      return image;
  }
}

}  // namespace orvane::decode
