// A large picture goes to the GPU as strips of textures of their own; drawn magnified, where linear
// filtering blends neighbouring rows, it must look exactly like the same rows drawn from one
// texture. The real viewer under a private Xvfb shows two pictures of the same rows, one large
// enough to go up in strips and one just small enough to go up whole, at 100 % and magnified, and
// every screen row of the two read-backs must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include <X11/keysym.h>

#include "e2e/support_x11.hpp"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t HEIGHT = 1200;
constexpr uint32_t STRIPS_WIDTH = 4096;  // 19.7 MB of RGBA: uploaded in strips
constexpr uint32_t WHOLE_WIDTH = 3000;   // 14.4 MB: one texture

// Rows of a steep triangle wave (16 levels a row, a period of 34 rows, so seams fall at every
// phase of it), the same across each row, a little colour per channel.
uint8_t level(uint32_t y) {
  const uint32_t phase = y % 34;
  return static_cast<uint8_t>(phase <= 17 ? phase * 15 : (34 - phase) * 15);
}

void write_rows(const std::filesystem::path& path, uint32_t width) {
  std::vector<uint8_t> rgba(size_t{width} * HEIGHT * 4);
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    const uint8_t v = level(y);
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
      p[0] = v;
      p[1] = static_cast<uint8_t>(255 - v);
      p[2] = static_cast<uint8_t>(v / 2 + 60);
      p[3] = 255;
    }
  }
  ASSERT_TRUE(test_support::write_png(path, width, HEIGHT, rgba));
}

// Each case: keys from the fitted view (100 %, then zoom steps in about the view's centre).
struct ZoomCase {
  const char* name;
  std::vector<unsigned long> keys;
};

TEST(StripSeamsE2E, APictureUploadedInStripsDrawsLikeOneTextureAtEveryZoom) {
  test_support::TempFolder folder;
  write_rows(folder.path() / "a-strips.png", STRIPS_WIDTH);
  write_rows(folder.path() / "b-whole.png", WHOLE_WIDTH);
  ViewerProcess viewer({(folder.path() / "a-strips.png").string()});
  ASSERT_TRUE(viewer.ok());
  viewer.wait_until_unchanged(1500ms, 30s);

  const std::vector<ZoomCase> cases = {
      {"100 %", {XK_1}},
      {"about 250 %", {XK_1, XK_plus, XK_plus, XK_plus, XK_plus, XK_plus}},
      {"about 600 %",
       {XK_1, XK_plus, XK_plus, XK_plus, XK_plus, XK_plus, XK_plus, XK_plus, XK_plus, XK_plus,
        XK_plus}},
  };
  // Both pictures have the same height and are wider than the window at 100 %, so every zoom
  // puts the same rows at the same screen rows; a band of columns at the window's centre.
  auto zoomed = [&](const ZoomCase& c) {
    for (unsigned long k : c.keys) {
      viewer.key(k);
      std::this_thread::sleep_for(40ms);
    }
    return viewer.wait_until_unchanged(1500ms, 30s);
  };
  std::vector<Screenshot> strips;
  for (const ZoomCase& c : cases) strips.push_back(zoomed(c));
  viewer.key(XK_Right);
  viewer.wait_until_unchanged(1500ms, 30s);
  std::vector<Screenshot> whole;
  for (const ZoomCase& c : cases) whole.push_back(zoomed(c));

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Screenshot& a = strips[i];
    const Screenshot& b = whole[i];
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // Away from the toolbar and the status line, whose texts differ.
    const int y0 = a.height / 5;
    const int y1 = a.height * 4 / 5;
    const int x0 = a.width / 2 - 100;
    const int x1 = a.width / 2 + 100;
    int worst = 0;
    int worst_row = -1;
    int distinct = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgba p = a.at(x, y);
        const Rgba q = b.at(x, y);
        const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        if (d > worst) {
          worst = d;
          worst_row = y;
        }
      }
      if (y > y0 && a.at(x0, y).r != a.at(x0, y - 1).r) ++distinct;
    }
    ASSERT_GT(distinct, (y1 - y0) / 4) << "the rows of the picture are not on screen";
    EXPECT_LE(worst, 1) << "strips and one texture differ by " << worst << " at screen row "
                        << worst_row;
  }
}

}  // namespace
}  // namespace orvane::e2e
