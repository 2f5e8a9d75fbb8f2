// The status line: name, size, zoom percentage (half to even) and position, exactly.
#include <gtest/gtest.h>

#include "main/support_viewer_harness.hpp"
#include "base/utf8.hpp"

namespace orvane::app {
namespace {

std::vector<std::filesystem::path> numbered_files(size_t count, size_t named_index,
                                                  const std::string& name) {
  std::vector<std::filesystem::path> files;
  for (size_t i = 0; i < count; ++i) {
    files.push_back(std::filesystem::path("/pictures") /
                    (i == named_index ? name : "p" + std::to_string(i) + ".png"));
  }
  return files;
}

struct StatusCase {
  const char* name;
  size_t file_count;
  size_t current_index;
  std::string file_name;
  SourceSize size;
  float zoom;
  std::string expected;
};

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
  };
  for (const StatusCase& c : cases) {
    ViewerApp app(nullptr);
    app.files = numbered_files(c.file_count, c.current_index, c.file_name);
    app.current_index = c.current_index;
    app.source_size = c.size;
    app.view.zoom = c.zoom;
    EXPECT_EQ(app.status_line(), c.expected) << c.name;
  }
}

TEST(StatusLine, PlusWithNothingOpenShows120InTheRunningViewer) {
  testing::ViewerHarness harness;
  harness.frame();
  EXPECT_EQ(harness.app().status_line(), "    0 \u00D7 0    100%    0 / 0");
  shell::ScriptedFrame keys;
  keys.key_presses = {testing::press(shell::Key::Plus)};
  harness.frame(keys);
  EXPECT_EQ(harness.app().status_line(), "    0 \u00D7 0    120%    0 / 0");
}

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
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
