// The real viewer under a private Xvfb: a file name made of rare CJK ideographs, none of which any
// toolbar or prompt text contains, is drawn in the status line with the ideographs' own glyphs,
// without any input after start-up (the atlas gains them and the window repaints by itself).
//
// The check reads the status line's ink. The file name comes first on the line; its first four
// ink blobs (runs of columns with ink) are the four leading characters. Real ideographs are
// full-width, nearly an em wide each, and all different; what ImGui draws for a code point it
// has no glyph for is the font's fallback, U+FFFD (here a full-width diamond, so width alone
// does not tell), four identical copies. A name of "????" gives narrow blobs (0.43 em).
//
// Seen when the viewer was broken on purpose (a private copy of the tree, never committed):
// - ContextCore::ensure_glyphs doing nothing, so no glyph ever joins the atlas:
//   RareIdeographsAreDrawnWithTheirOwnGlyphs failed on all_different() with four blobs 14 px
//   wide at a 17 px pitch whose masks differed by 0.0 pairwise, the figures the non-BMP control
//   below gives with the unbroken viewer; the real glyphs are 14 px wide at a 16 px pitch and
//   differ by 0.26 to 0.39.
// - ensure_glyphs queuing the code points but not asking for the extra frame: both tests still
//   passed. Here the name first appears on the frame that starts the picture's load, and the
//   load's own repaint (as every input's three frames) rebuilds the atlas anyway; the extra
//   frame itself is covered by the shell's glyph tests.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using test_support::TempFolder;

// The status line is 16-point body text; Xvfb gives 1 pixel per point.
constexpr int kEm = 16;

// A 60 x 40 picture of one colour, as an 8-bit RGBA PNG.
bool write_solid_png(const std::filesystem::path& path, Rgba colour) {
  constexpr uint32_t kWidth = 60;
  constexpr uint32_t kHeight = 40;
  std::vector<uint8_t> rgba;
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
    rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, 255});
  }
  return test_support::write_png(path, kWidth, kHeight, rgba);
}

// Status-line text is white on the panel's near-black.
bool ink(Rgba p) { return p.r > 100 && p.g > 100 && p.b > 100; }

// The rows of the bottom panel: below its separator line, found in the window's left margin.
std::pair<int, int> status_band(const Screenshot& shot) {
  const Rgba background = shot.at(2, shot.height - 1);
  int y = shot.height - 1;
  while (y > shot.height / 2 && shot.at(2, y) == background) --y;
  return {y + 1, shot.height};
}

struct Blob {
  int x0 = 0, x1 = 0;  // inclusive columns
  int y0 = 0, y1 = 0;  // inclusive rows of its ink
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// The ink of the status line cut at empty columns, left to right.
std::vector<Blob> status_blobs(const Screenshot& shot) {
  const auto [top, bottom] = status_band(shot);
  std::vector<Blob> blobs;
  bool open = false;
  for (int x = 0; x < shot.width; ++x) {
    int y0 = bottom;
    int y1 = -1;
    for (int y = top; y < bottom; ++y) {
      if (!ink(shot.at(x, y))) continue;
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    if (y1 < 0) {
      open = false;
      continue;
    }
    if (!open) blobs.push_back(Blob{x, x, y0, y1});
    Blob& b = blobs.back();
    b.x1 = x;
    b.y0 = std::min(b.y0, y0);
    b.y1 = std::max(b.y1, y1);
    open = true;
  }
  return blobs;
}

// Share of the ink pixels of two blobs (union) that only one of them has, at the best of three
// horizontal alignments (glyphs sit at fractional pen positions). Rows are the band's own.
double mismatch(const Screenshot& shot, const Blob& a, const Blob& b) {
  const auto [top, bottom] = status_band(shot);
  const int span = std::max(a.width(), b.width()) + 2;
  // Ink of a blob at x, its own columns and one either side only.
  auto inked = [&](const Blob& blob, int x, int y) {
    return x >= 0 && x < shot.width && x >= blob.x0 - 1 && x <= blob.x1 + 1 && ink(shot.at(x, y));
  };
  double best = 1.0;
  for (int dx = -1; dx <= 1; ++dx) {
    int either = 0;
    int one = 0;
    for (int y = top; y < bottom; ++y) {
      for (int i = -1; i < span; ++i) {
        const bool in_a = inked(a, a.x0 + i, y);
        const bool in_b = inked(b, b.x0 + i + dx, y);
        either += in_a || in_b;
        one += in_a != in_b;
      }
    }
    if (either > 0) best = std::min(best, static_cast<double>(one) / either);
  }
  return best;
}

// What the first four characters of the status line look like.
struct LeadingGlyphs {
  bool found = false;         // four blobs at all
  int narrowest = 0;          // px
  int shortest = 0;           // px of ink height
  int widest_pitch = 0;       // px between left edges
  int narrowest_pitch = 0;    // px
  double least_mismatch = 0;  // over the six pairs

  // Full-width glyphs: each blob at least three quarters of an em wide and tall, left edges an
  // em apart (give or take the rounding of advances and bearings).
  bool full_width() const {
    return found && narrowest * 4 >= kEm * 3 && shortest * 4 >= kEm * 3 &&
           narrowest_pitch >= kEm - 2 && widest_pitch <= kEm + 2;
  }
  // No two alike: identical glyphs at the same rows differ by nothing but their edges' rounding.
  bool all_different() const { return found && least_mismatch > 0.1; }
  std::string describe() const {
    std::ostringstream out;
    out << "found " << found << ", blob widths >= " << narrowest << " px, heights >= " << shortest
        << " px, pitch " << narrowest_pitch << ".." << widest_pitch
        << " px, pairwise mismatch >= " << least_mismatch;
    return out.str();
  }
};

LeadingGlyphs leading_glyphs(const Screenshot& shot) {
  LeadingGlyphs g;
  const std::vector<Blob> blobs = status_blobs(shot);
  if (blobs.size() < 4) return g;
  g.found = true;
  g.narrowest = g.shortest = 1 << 30;
  g.narrowest_pitch = 1 << 30;
  g.least_mismatch = 1.0;
  for (size_t i = 0; i < 4; ++i) {
    g.narrowest = std::min(g.narrowest, blobs[i].width());
    g.shortest = std::min(g.shortest, blobs[i].height());
    if (i > 0) {
      const int pitch = blobs[i].x0 - blobs[i - 1].x0;
      g.narrowest_pitch = std::min(g.narrowest_pitch, pitch);
      g.widest_pitch = std::max(g.widest_pitch, pitch);
    }
    for (size_t j = i + 1; j < 4; ++j) {
      g.least_mismatch = std::min(g.least_mismatch, mismatch(shot, blobs[i], blobs[j]));
    }
  }
  return g;
}

bool shows(const Screenshot& shot, Rgba colour) {
  // The picture sits in the middle of the view.
  if (shot.width == 0) return false;
  const Rgba p = shot.at(shot.width / 2, shot.height / 2);
  return p.r == colour.r && p.g == colour.g && p.b == colour.b;
}

bool same_band(const Screenshot& a, const Screenshot& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return false;
  const auto [top, bottom] = status_band(a);
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (!(a.at(x, y) == b.at(x, y))) return false;
    }
  }
  return true;
}

class Viewer : public ViewerProcess {
 public:
  explicit Viewer(const std::filesystem::path& argument) : ViewerProcess({argument.string()}) {}

  // Once the picture of that colour is shown: the first screenshot whose status band is the same
  // as 300 ms before, the earlier one taken once the viewer's CPU time had stopped growing (its
  // frames, and whatever the atlas had to add, are done by then). Empty on timeout.
  std::optional<Screenshot> settled_on(Rgba colour, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<Screenshot> earlier;
    while (std::chrono::steady_clock::now() < deadline) {
      Screenshot now = session_->screenshot(window_);
      if (!shows(now, colour)) {
        earlier.reset();
        std::this_thread::sleep_for(30ms);
        continue;
      }
      if (earlier && same_band(*earlier, now)) return now;
      program_->wait_until_cpu_quiet(300ms, 10s);
      earlier = session_->screenshot(window_);
      std::this_thread::sleep_for(300ms);
    }
    return std::nullopt;
  }
};

constexpr Rgba RED{220, 30, 40, 255};
constexpr Rgba GREEN{20, 200, 60, 255};
constexpr Rgba BLUE{30, 60, 230, 255};

TEST(CjkNamesE2E, RareIdeographsAreDrawnWithTheirOwnGlyphs) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // U+9F98 U+9750 U+9F49 U+7228: in the embedded CJK font, in no text of the viewer's own.
  const std::filesystem::path file = folder.path() / "\u9F98\u9750\u9F49\u7228.png";
  ASSERT_TRUE(write_solid_png(file, RED));
  Viewer viewer(file);
  ASSERT_TRUE(viewer.ok());
  const auto shot = viewer.settled_on(RED);
  ASSERT_TRUE(shot.has_value()) << "the picture never showed with a still status line";
  const LeadingGlyphs glyphs = leading_glyphs(*shot);
  EXPECT_TRUE(glyphs.full_width()) << glyphs.describe();
  EXPECT_TRUE(glyphs.all_different()) << glyphs.describe();
  if (!glyphs.full_width() || !glyphs.all_different()) {
    shot->save_png(std::filesystem::temp_directory_path() / "orvane-e2e-cjk-names.png");
  }
}

// The same check on names it must turn down, drawn by the same viewer: four '?' (narrow) and
// four ideographs beyond U+FFFF, which a 16-bit ImWchar build draws as the fallback glyph.
TEST(CjkNamesE2E, TheCheckTurnsDownFallbackAndNarrowGlyphs) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  struct Case {
    const char* name;
    Rgba colour;
    bool full_width;
    bool all_different;
  };
  const std::vector<Case> cases = {
      {"????.png", GREEN, false, false},
      {"\U00020000\U00020001\U00020002\U00020003.png", BLUE, true, false},
  };
  for (const Case& c : cases) ASSERT_TRUE(write_solid_png(folder.path() / c.name, c.colour));
  Viewer viewer(folder.path() / cases[0].name);
  ASSERT_TRUE(viewer.ok());
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) viewer.key(XK_Right);
    const auto shot = viewer.settled_on(cases[i].colour);
    ASSERT_TRUE(shot.has_value()) << cases[i].name;
    const LeadingGlyphs glyphs = leading_glyphs(*shot);
    EXPECT_TRUE(glyphs.found) << cases[i].name;
    EXPECT_EQ(glyphs.full_width(), cases[i].full_width)
        << cases[i].name << ": " << glyphs.describe();
    EXPECT_EQ(glyphs.all_different(), cases[i].all_different)
        << cases[i].name << ": " << glyphs.describe();
  }
}

}  // namespace
}  // namespace orvane::e2e
