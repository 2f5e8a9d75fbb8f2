// At 100 % every source pixel lands on exactly one screen pixel, at display scales 1, 1.5 and 2:
// the real viewer under a private Xvfb shows pictures of odd and even widths and heights
// (smaller than the window, so the fit shows them at 100 %), and both frames of an animated GIF,
// and the window read back holds the source pixels unchanged at one placement. A picture drawn half
// a pixel off is blurred by the linear filter and matches nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/temp_folder.hpp"
#include "decode/gif_fixtures.hpp"
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include <X11/keysym.h>

#include "common/build_paths.hpp"
#include "e2e/support_pixels.hpp"
#include "e2e/support_x11.hpp"

namespace orvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A 24-bit bottom-up BMP (BITMAPINFOHEADER), rows padded to four bytes.
void write_bmp(const std::filesystem::path& path, const Pixels& p) {
  const uint32_t row = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
  const uint32_t data = row * static_cast<uint32_t>(p.height);
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) {
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  out.insert(out.end(), {'B', 'M'});
  u32(54 + data);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(p.width));
  u32(static_cast<uint32_t>(p.height));
  u16(1);
  u16(24);
  u32(0);
  u32(data);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = p.height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < p.width; ++x) {
      const Rgba c = p.at(x, y);
      out.insert(out.end(), {c.b, c.g, c.r});
    }
    out.resize(start + row, 0);
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// A GIF of two noise frames over a 64-colour palette, 300 ms each, looping forever; `frames`
// receives each frame's pixels.
void write_gif(const std::filesystem::path& path, int width, int height,
               std::vector<Pixels>& frames) {
  gif_test::FixtureGif gif;
  gif.width = static_cast<uint16_t>(width);
  gif.height = static_cast<uint16_t>(height);
  gif.loop = uint16_t{0};
  gif.global_palette.clear();
  for (int i = 0; i < 64; ++i) {
    gif.global_palette.push_back(gif_test::Rgb{static_cast<uint8_t>((i * 37) & 255),
                                               static_cast<uint8_t>((i * 91 + 40) & 255),
                                               static_cast<uint8_t>((i * 53 + 90) & 255)});
  }
  for (uint32_t f = 0; f < 2; ++f) {
    gif_test::FixtureImage image = gif_test::filled_image(0, 0, gif.width, gif.height, 0);
    image.delay = 30;
    Pixels p{width, height, {}};
    uint32_t state = 77 + f;
    for (uint8_t& index : image.indices) {
      state = state * 1664525u + 1013904223u;
      index = static_cast<uint8_t>((state >> 24) % 64);
      const gif_test::Rgb c = gif.global_palette[index];
      p.rgb.push_back(Rgba{c[0], c[1], c[2], 255});
    }
    gif.images.push_back(image);
    frames.push_back(p);
  }
  const std::vector<uint8_t> bytes = gif_test::encode_gif(gif);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct Case {
  std::string file;
  std::vector<Pixels> shows;  // every one of these must appear exactly (the frames of a GIF)
};

// The display scales the pictures are checked at, as the desktop sets them.
struct Scale {
  const char* name;
  std::map<std::string, std::optional<std::string>> env;
};

void PrintTo(const Scale& scale, std::ostream* out) { *out << scale.name; }

class ActualSize : public ::testing::TestWithParam<Scale> {};

INSTANTIATE_TEST_SUITE_P(Scales, ActualSize,
                         ::testing::Values(Scale{"at_100_percent", {}},
                                           Scale{"at_150_percent", {{"QT_SCALE_FACTOR", "1.5"}}},
                                           Scale{"at_200_percent", {{"GDK_SCALE", "2"}}}),
                         [](const ::testing::TestParamInfo<Scale>& param) {
                           return std::string(param.param.name);
                         });

// At a display scale above 1 too: 100 % counts device pixels, the fit never enlarges beyond it,
// so each picture (smaller than the view in device pixels) shows pixel for pixel.
TEST_P(ActualSize, EverySourcePixelLandsOnOneScreenPixelForOddAndEvenSizesStillAndAnimated) {
  test_support::TempFolder folder;
  // Named so that the folder's natural order is the order of the table.
  std::vector<Case> cases;
  auto still = [&](const std::string& name, int w, int h, bool bmp) {
    const Pixels p = noise(w, h, static_cast<uint32_t>(cases.size() + 1));
    const auto path = folder / name;
    if (bmp) {
      write_bmp(path, p);
    } else {
      ASSERT_TRUE(write_png(path, p));
    }
    cases.push_back({name, {p}});
  };
  still("01-odd-width.bmp", 127, 64, true);
  still("02-even.png", 128, 64, false);
  still("03-odd-height.png", 128, 63, false);
  still("04-odd-both.png", 127, 63, false);
  still("05-tall-odd.bmp", 63, 201, true);
  {
    std::vector<Pixels> frames;
    write_gif(folder / "06-animated-odd.gif", 101, 57, frames);
    cases.push_back({"06-animated-odd.gif", frames});
  }

  ViewerProcess viewer(test_support::bin_dir() / "orvane", {(folder / cases.front().file).string()},
                       "1280x1024x24", GetParam().env);
  ASSERT_TRUE(viewer.ok()) << "no viewer window";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (i > 0) {
      viewer.x().focus(viewer.window());
      viewer.x().key_tap(XK_Right);
    } else {
      viewer.key(XK_1);  // "原始尺寸": the same 100 % as the fit of these small pictures
    }
    std::vector<bool> seen(c.shows.size(), false);
    Screenshot last;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (std::find(seen.begin(), seen.end(), false) != seen.end() && Clock::now() < deadline) {
      last = viewer.shot();
      for (size_t k = 0; k < c.shows.size(); ++k) {
        if (!seen[k] && found_exactly(last, c.shows[k])) seen[k] = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t k = 0; k < c.shows.size(); ++k) {
      EXPECT_TRUE(seen[k]) << c.file << (c.shows.size() > 1 ? " frame " + std::to_string(k) : "")
                           << " (" << c.shows[k].width << " x " << c.shows[k].height
                           << ") is not on screen pixel for pixel; best mean difference "
                           << best_mean_error(last, c.shows[k]) << "/255";
    }
  }
}

}  // namespace
}  // namespace orvane::e2e
