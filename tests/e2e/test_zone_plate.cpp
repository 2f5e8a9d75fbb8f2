// A reduced picture in the real window, read back from the screen: a zone plate (made here) whose
// rings get finer with the distance from its centre, drawn at fit and at zooms below 100 % once
// the zoom has settled. Where its rings are finer than a screen pixel the screen must show flat
// grey, not moire; just below the screen's limit it must keep the contrast an area-average
// reduction to the drawn size keeps: not washed out, not exaggerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

namespace orvane::e2e {
namespace {

// Source picture: 3200 x 2000 grey. Inside radius PLATE_RADIUS the value is
// 127.5 + 127.5 cos(pi r^2 / (2 R)), whose local frequency r / (2 R) cycles per pixel reaches the
// source's own limit (0.5) at the rim; it fades out from 0.9 R to R, and outside it is flat 128.
constexpr int WIDTH = 3200;
constexpr int HEIGHT = 2000;
constexpr double PLATE_RADIUS = 950.0;
constexpr double FADE_START = 0.9 * PLATE_RADIUS;

double plate_value(double x, double y) {
  const double r = std::hypot(x - WIDTH / 2.0, y - HEIGHT / 2.0);
  if (r >= PLATE_RADIUS) return 128.0;
  double weight = 1.0;
  if (r > FADE_START) {
    weight = 0.5 + 0.5 * std::cos(M_PI * (r - FADE_START) / (PLATE_RADIUS - FADE_START));
  }
  const double wave = std::cos(M_PI * r * r / (2.0 * PLATE_RADIUS));
  return 128.0 + weight * (127.5 * wave - 0.5);
}

std::vector<double> plate() {
  std::vector<double> values(size_t{WIDTH} * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      values[size_t(y) * WIDTH + size_t(x)] = std::round(plate_value(x + 0.5, y + 0.5));
    }
  }
  return values;
}

// Exact area-average reduction of one axis: every output sample is the mean of the source
// interval it covers, edge samples weighted by their covered fraction.
std::vector<double> reduce_axis(const std::vector<double>& in, int length, int count,
                                int out_length, bool rows) {
  std::vector<double> out(size_t(out_length) * size_t(count), 0.0);
  const double scale = static_cast<double>(length) / out_length;
  for (int o = 0; o < out_length; ++o) {
    const double start = o * scale;
    const double end = (o + 1) * scale;
    for (int s = static_cast<int>(std::floor(start)); s < std::min(length, int(std::ceil(end)));
         ++s) {
      const double w = (std::min(end, s + 1.0) - std::max(start, double(s))) / scale;
      for (int k = 0; k < count; ++k) {
        const size_t src =
            rows ? size_t(s) * size_t(count) + size_t(k) : size_t(k) * size_t(length) + size_t(s);
        const size_t dst = rows ? size_t(o) * size_t(count) + size_t(k)
                                : size_t(k) * size_t(out_length) + size_t(o);
        out[dst] += w * in[src];
      }
    }
  }
  return out;
}

struct Grey {
  int width = 0;
  int height = 0;
  std::vector<double> values;
  double at(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

Grey area_average(const std::vector<double>& source, int width, int height) {
  const std::vector<double> narrow = reduce_axis(source, WIDTH, HEIGHT, width, false);
  Grey out{width, height, reduce_axis(narrow, HEIGHT, width, height, true)};
  for (double& v : out.values) v = std::round(v);
  return out;
}

// What a band of the drawn plate shows: the mean distance from mid-grey and the standard
// deviation, over the pixels whose source detail lies at screen frequencies [low, high) cycles
// per pixel, within `disc` pixels of the centre (so always inside the view area).
struct Band {
  double mean_deviation = 0;
  double contrast = 0;
  size_t pixels = 0;
};

Band measure(const Grey& image, double cx, double cy, double scale, double low, double high,
             double disc) {
  double sum = 0, sum_sq = 0, deviation = 0;
  size_t n = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const double rho = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (rho > disc) continue;
      const double r = rho / scale;  // in source pixels
      if (r > FADE_START) continue;
      const double screen_frequency = r / (2.0 * PLATE_RADIUS) / scale;
      if (screen_frequency < low || screen_frequency >= high) continue;
      const double v = image.at(x, y);
      sum += v;
      sum_sq += v * v;
      deviation += std::fabs(v - 127.5);
      ++n;
    }
  }
  Band band;
  band.pixels = n;
  if (n == 0) return band;
  const double mean = sum / double(n);
  band.mean_deviation = deviation / double(n);
  band.contrast = std::sqrt(std::max(0.0, sum_sq / double(n) - mean * mean));
  return band;
}

Grey grey_of(const Screenshot& shot) {
  Grey out{shot.width, shot.height, std::vector<double>(shot.pixels.size())};
  for (size_t i = 0; i < shot.pixels.size(); ++i) out.values[i] = shot.pixels[i].g;
  return out;
}

// The plate's border is flat 128: the picture's drawn box at fit is where whole rows and columns
// of it are.
struct Box {
  double x0, y0, x1, y1;
};
std::optional<Box> drawn_box(const Screenshot& shot) {
  auto flat = [&](int x, int y) {
    const Rgba p = shot.at(x, y);
    return p.r == p.g && p.g == p.b && std::abs(int(p.g) - 128) <= 1;
  };
  std::optional<Box> box;
  for (int y = 0; y < shot.height; ++y) {
    int count = 0, first = -1, last = -1;
    for (int x = 0; x < shot.width; ++x) {
      if (!flat(x, y)) continue;
      ++count;
      if (first < 0) first = x;
      last = x;
    }
    if (count < 200) continue;
    if (!box) box = Box{double(first), double(y), double(last + 1), double(y + 1)};
    box->x0 = std::min(box->x0, double(first));
    box->x1 = std::max(box->x1, double(last + 1));
    box->y1 = double(y + 1);
  }
  return box;
}

struct ZoomCase {
  const char* name;
  std::vector<unsigned long> keys;  // after 0 (fit): the zoom steps that lead to the case
  double zoom_factor;               // of the fitted zoom, or of 100 % when `from_actual_size`
  bool from_actual_size;
  bool finer_than_screen_shown;  // the band above the screen's limit is in view
};

TEST(ZonePlateE2E, ReducedPicturesShowNeitherMoireNorBlurOnceTheZoomHasSettled) {
  test_support::TempFolder folder;
  const std::vector<double> source = plate();
  std::vector<uint8_t> rgba(source.size() * 4);
  for (size_t i = 0; i < source.size(); ++i) {
    const auto v = static_cast<uint8_t>(source[i]);
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = v;
    rgba[i * 4 + 3] = 255;
  }
  const auto path = folder.path() / "zone-plate.png";
  ASSERT_TRUE(test_support::write_png(path, WIDTH, HEIGHT, rgba));

  ViewerProcess viewer({path.string()});
  ASSERT_TRUE(viewer.ok());
  Screenshot fitted = viewer.wait_until_unchanged(1500ms, 20s);
  const std::optional<Box> box = drawn_box(fitted);
  ASSERT_TRUE(box) << "no fitted plate on screen";
  const double fit_scale = (box->x1 - box->x0) / WIDTH;
  EXPECT_NEAR((box->y1 - box->y0) / HEIGHT, fit_scale, 2.0 / HEIGHT);
  // Zoom keys scale about the view's centre, with no pan: the plate's centre stays here.
  const double cx = (box->x0 + box->x1) / 2.0;
  const double cy = (box->y0 + box->y1) / 2.0;
  ASSERT_LT(fit_scale, 0.5);

  const double step_out = 0.8333333;
  const std::vector<ZoomCase> cases = {
      {"fit", {}, 1.0, false, true},
      {"fit, one step out", {XK_minus}, step_out, false, true},
      {"fit, three steps out", {XK_minus, XK_minus, XK_minus}, std::pow(step_out, 3), false, true},
      {"100 %, three steps out",
       {XK_1, XK_minus, XK_minus, XK_minus},
       std::pow(step_out, 3),
       true,
       false},
      {"100 %, four steps out",
       {XK_1, XK_minus, XK_minus, XK_minus, XK_minus},
       std::pow(step_out, 4),
       true,
       false},
  };
  constexpr double DISC = 320.0;  // screen pixels around the centre, inside the view at any zoom
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    viewer.key(XK_0);
    for (unsigned long k : c.keys) {
      viewer.key(k);
      std::this_thread::sleep_for(40ms);
    }
    const Screenshot shot = viewer.wait_until_unchanged(1500ms, 20s);
    const double scale = (c.from_actual_size ? 1.0 : fit_scale) * c.zoom_factor;
    const Grey drawn = grey_of(shot);
    const Grey reference = area_average(source, static_cast<int>(std::lround(WIDTH * scale)),
                                        static_cast<int>(std::lround(HEIGHT * scale)));
    const double rcx = reference.width / 2.0;
    const double rcy = reference.height / 2.0;

    if (c.finer_than_screen_shown) {
      // Rings at least twice as fine as the screen's pixel grid can show.
      const Band fine = measure(drawn, cx, cy, scale, 1.0, 1e9, DISC);
      const Band fine_reference = measure(reference, rcx, rcy, scale, 1.0, 1e9, DISC);
      ASSERT_GT(fine.pixels, 1000u);
      EXPECT_LE(fine.mean_deviation, 12.0)
          << "moire where the detail is finer than the screen (area average: "
          << fine_reference.mean_deviation << ")";
    }
    // Just below the screen's limit of 0.5 cycles per pixel.
    const Band near = measure(drawn, cx, cy, scale, 0.30, 0.40, DISC);
    const Band near_reference = measure(reference, rcx, rcy, scale, 0.30, 0.40, DISC);
    ASSERT_GT(near.pixels, 500u);
    ASSERT_GT(near_reference.contrast, 20.0);
    const double ratio = near.contrast / near_reference.contrast;
    EXPECT_GE(ratio, 0.8) << "washed out: contrast " << near.contrast << " against "
                          << near_reference.contrast;
    EXPECT_LE(ratio, 1.3) << "exaggerated: contrast " << near.contrast << " against "
                          << near_reference.contrast;
  }
}

}  // namespace
}  // namespace orvane::e2e
