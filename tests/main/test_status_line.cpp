// The status line: name, size, zoom percentage (half to even) and position, exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

// Compares the viewer's status line with exact expected text, first through status_line_of on
// hand-made states, then in a running viewer. numbered_files supplies the lists: the name under
// test goes to a chosen index and the other places get p0.png, p1.png and so on. The shortening
// tests pass in a measuring function with fixed widths, which turns width limits into character
// counts. The harness tests call frame() first and then read the line, the drawn texts or the
// status panel's measurements. utf8_lossy, which replaces ill-formed bytes in a name, is checked
// directly at the end.
std::vector<std::filesystem::path> numbered_files(size_t count, size_t named_index,
                                                  const std::string& name) {
  std::vector<std::filesystem::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(std::filesystem::path("/pictures") /
                    path_from_utf8(i == named_index ? name : "p" + std::to_string(i) + ".png"));
  }
  return files;
}

// current_index counts from 0 while the line counts from 1, so index 2 in a list of 12 reads "3 /
// 12".
struct StatusCase {
  const char* name;
  size_t file_count;
  size_t current_index;
  std::string file_name;
  SourceSize size;
  float zoom;
  std::string expected;
};

// The tie case uses 0.125 because it is exact in binary: times 100 it is 12.5, and half to even
// gives 12 where rounding away from zero would give 13. The other fractions are no ties: 0.0375 is
// 3.75 and shows 4, 0.333 shows 33.
TEST(StatusLine, Table) {
  const std::vector<StatusCase> cases = {
      {"nothing open", 0, 0, "", {0, 0}, 1.0f, "    0 \u00D7 0    100%    0 / 0"},
      {"cat.png third of twelve",
       12,
       2,
       "cat.png",
       {1920, 1080},
       0.5f,
       "cat.png    1920 \u00D7 1080    50%    3 / 12"},
      {"a half goes to the even neighbour",
       1,
       0,
       "a.png",
       {10, 10},
       0.125f,
       "a.png    10 \u00D7 10    12%    1 / 1"},
      {"the largest zoom",
       1,
       0,
       "a.png",
       {10, 10},
       MAX_ZOOM,
       "a.png    10 \u00D7 10    3200%    1 / 1"},
      {"the smallest zoom",
       1,
       0,
       "a.png",
       {10, 10},
       MIN_ZOOM,
       "a.png    10 \u00D7 10    1%    1 / 1"},
      {"one zoom step in", 0, 0, "", {0, 0}, 1.2f, "    0 \u00D7 0    120%    0 / 0"},
      {"no grouping of large sizes",
       2,
       1,
       "big.tif",
       {16384, 12000},
       0.0375f,
       "big.tif    16384 \u00D7 12000    4%    2 / 2"},
      {"index outside the list shows no name",
       0,
       3,
       "",
       {0, 0},
       1.0f,
       "    0 \u00D7 0    100%    0 / 0"},
      {"non-ASCII names pass unchanged",
       5,
       4,
       "假期 01.png",
       {3, 4},
       0.333f,
       "假期 01.png    3 \u00D7 4    33%    5 / 5"},
      {"an ill-formed name shows U+FFFD",
       1,
       0,
       "bad\xFF\xFEname.png",
       {1, 1},
       1.0f,
       "bad\uFFFD\uFFFDname.png    1 \u00D7 1    100%    1 / 1"},
      {"line breaks and other control characters show U+FFFD",
       1,
       0,
       "a\nb\rc\td\x7F"
       "e\xC2\x85"
       "f\xE2\x80\xA8g.png",
       {1, 1},
       1.0f,
       "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg.png    1 \u00D7 1    100%    1 / 1"},
  };
  for (const StatusCase& c : cases) {
    // With a file_count of 0 the list is empty whatever the index, so the case with index 3 must
    // give an empty name and "0 / 0", not "4 / 0".
    const auto files = numbered_files(c.file_count, c.current_index, c.file_name);
    EXPECT_EQ(status_line_of(StatusLineState{files, c.current_index, c.size, c.zoom}), c.expected)
        << c.name;
  }
}

TEST(StatusLine, PlusWithNothingOpenShows120InTheRunningViewer) {
  testing::ViewerHarness harness;
  harness.frame();
  EXPECT_EQ(harness.app().status_line(), "    0 \u00D7 0    100%    0 / 0");
  shell::ScriptedFrame keys;
  // Zoom keys act even without a picture: the zoom goes from 1.0 to 1.2, and the line shows it
  // beside the zero size.
  keys.key_presses = {testing::press(shell::Key::Plus)};
  harness.frame(keys);
  EXPECT_EQ(harness.app().status_line(), "    0 \u00D7 0    120%    0 / 0");
}

// The first frame that draws a newly arrived picture already names its fitted zoom, both for the
// first picture after start (the zoom was the initial 100 %) and after stepping from a picture
// shown at 100 % to one that fits at about 36 %.
TEST(StatusLine, TheFirstFrameShowingANewPictureHasItsFittedZoom) {
  testing::TempFolder temp;
  temp.write("1-small.png", testing::solid_png(64, 48, testing::Rgba{200, 40, 40, 255}));
  temp.write("2-large.png", testing::solid_png(3000, 1900, testing::Rgba{40, 200, 40, 255}));
  struct Case {
    const char* name;
    std::string open;
    bool step;  // Right once the opened picture is shown
    std::string expected_name;
    SourceSize size;
  };
  const std::vector<Case> cases = {
      {"the first picture after start", "2-large.png", false, "2-large.png", {3000, 1900}},
      {"the next picture after one at 100 %", "1-small.png", true, "2-large.png", {3000, 1900}},
  };
  for (const Case& c : cases) {
    testing::ViewerHarness harness(temp / c.open);
    if (c.step) {
      ASSERT_TRUE(harness.settle_picture()) << c.name;
      harness.frame();
      // A 64 x 48 picture is smaller than the view, and the fit does not enlarge, so its zoom is
      // exactly 1.
      ASSERT_EQ(harness.app().view.zoom, 1.0f) << c.name;
      shell::ScriptedFrame right;
      right.key_presses = {testing::press(shell::Key::Right)};
      harness.frame(right);
      // The old texture must be gone right after the step. Otherwise the wait below would end at
      // once on the small picture and the check would read the wrong line.
      ASSERT_FALSE(harness.app().texture.has_value()) << c.name;
    }
    // Frames until the one in which the new picture's texture is painted for the first time.
    ASSERT_TRUE(harness.run_until([&] { return harness.app().texture.has_value(); })) << c.name;
    const shell::Rect area = harness.view_area();
    // The tighter of the two ratios decides the fit. It equals the zoom without a further factor
    // as long as one point is one device pixel.
    const float fitted = std::min(area.width() / static_cast<float>(c.size.width),
                                  area.height() / static_cast<float>(c.size.height));
    // A fit close to 100 % could not be told from a line still drawn with the zoom from before the
    // fit.
    ASSERT_LT(fitted, 0.5f) << c.name << ": the fixture must fit well below 100 %";
    const std::string expected = c.expected_name + "    " + std::to_string(c.size.width) +
                                 " \u00D7 " + std::to_string(c.size.height) + "    " +
                                 std::to_string(std::lround(fitted * 100.0f)) + "%    2 / 2";
    const auto& texts = harness.shell().texts_drawn();
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
        << c.name << ": the frame drew no status line \"" << expected << "\"";
  }
}

// Every code point 10 points wide, so widths are counts.
float ten_per_code_point(std::string_view text) {
  float width = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them
    // and they add nothing. The three bytes of 假 (E5 81 87) count once, for E5.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) width += 10.0f;
  }
  return width;
}

TEST(StatusLine, ALongNameIsShortenedInItsMiddle) {
  struct Case {
    const char* name;
    std::string text;
    float max_width;
    std::string expected;
  };
  // The ellipsis takes a place of its own. At 60 points "abcdefg" has six places, so five
  // characters stay, three in front and two behind; at 50 points four stay, two on either side. A
  // limit below 10 points leaves no room for the ellipsis either, and the result is empty.
  const std::vector<Case> cases = {
      {"fits", "abcdef", 60, "abcdef"},
      {"one too many", "abcdefg", 60, "abc\u2026fg"},
      {"an even count keeps one more in front", "abcdefghij", 50, "ab\u2026ij"},
      {"code points, never bytes", "假期假期假期假期.png", 70, "假期假\u2026png"},
      {"only the ellipsis fits", "abcdef", 15, "\u2026"},
      {"not even the ellipsis", "abcdef", 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shorten_in_the_middle(c.text, c.max_width, ten_per_code_point), c.expected) << c.name;
  }
}

TEST(StatusLine, TheSizeZoomAndPositionAlwaysShow) {
  const auto files = numbered_files(3, 1, std::string(300, 'n') + ".png");
  const StatusLineState state{files, 1, {640, 480}, 1.0f};
  // This part is 30 code points, 300 points wide. At a width of 340 the name gets 40 points,
  // enough for three characters and the ellipsis; at 300 it gets nothing and the line starts with
  // the gap.
  const std::string details = "    640 \u00D7 480    100%    2 / 3";
  for (const float width : {2000.0f, 500.0f, 340.0f, 300.0f}) {
    const std::string line = status_line_of(state, width, ten_per_code_point);
    EXPECT_LE(ten_per_code_point(line), std::max(width, ten_per_code_point(details))) << width;
    EXPECT_TRUE(line.ends_with(details)) << line;
    EXPECT_TRUE(line.starts_with(width >= 340.0f ? "n" : "    ")) << line;
  }
  // The whole line is 304 + 30 code points, 3340 points, so at 4000 nothing is cut and both
  // overloads must agree.
  EXPECT_EQ(status_line_of(state, 4000.0f, ten_per_code_point), status_line_of(state));
}

// In the running viewer with its real fonts: a name with line breaks, or longer than the window,
// leaves the status panel one line high, and its text ends inside the panel.
TEST(StatusLine, StaysOneLineInsideTheWindow) {
  testing::ViewerHarness harness(std::nullopt, 640.0f, 480.0f);
  ViewerApp& app = harness.app();
  const auto settle = [&] {
    for (int i = 0; i < 4; ++i) harness.frame();  // glyphs and panel heights settle
    return harness.status_panel();
  };
  // The list is assigned directly instead of being scanned, which allows names with line breaks or
  // 400 letters without creating such files.
  app.files = numbered_files(2, 0, "short.png");
  const auto one_line = settle();
  // The short name's panel is the reference for the rest; a height of 0 would mean that no panel
  // was measured and would make the comparisons empty.
  ASSERT_GT(one_line.height, 0.0f);
  const std::vector<std::string> names = {
      "第一行\n第二行\n第三行\n第四行.png",
      std::string(400, 'w') + ".png",
      "很长的文件名" + std::string(120, 'x') + "结尾.png",
  };
  for (const std::string& name : names) {
    app.files = numbered_files(2, 0, name);
    const auto panel = settle();
    EXPECT_FLOAT_EQ(panel.height, one_line.height) << name;
    EXPECT_FLOAT_EQ(panel.top, one_line.top) << name;
    EXPECT_LE(panel.content_right, panel.right - 8.0f) << name;  // inside the right margin
  }
}

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
  // A cut-off sequence that was valid so far becomes one replacement: F0 9F 98 gives one. A byte
  // that cannot follow its lead ends the subpart at once: after ED the next byte must be 80 to 9F,
  // so ED A0 80 gives three.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xE5\x81\x87", "\xE5\x81\x87"},                  // 假
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // U+1F600
      {"a\x80z", "a\uFFFDz"},                            // lone continuation byte
      {"\xE5\x81z", "\uFFFDz"},                          // truncated three-byte sequence
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate (WTF-8) is ill-formed
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\uFFFD"},                        // truncated at the end
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(utf8_lossy(input), expected) << input;
}

}  // namespace
}  // namespace orvane::app
