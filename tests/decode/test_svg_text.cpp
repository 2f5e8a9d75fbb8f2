// SVG text through the real helper: glyphs come from fonts, and a glyph the named font lacks
// comes from another font that has it. The fonts are the viewer's own (assets/fonts: Noto Sans,
// Latin only, and a Noto Sans SC subset). On Linux they are fontconfig's only fonts, through
// FONTCONFIG_FILE, which the helper inherits; on Windows the test installs them into the Windows
// font folder (under Wine, the prefix's), where the helper's own configuration finds them beside
// the system's fonts, none of which has CJK in a fresh Wine prefix. This program renders nothing
// before that is done.
#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/build_paths.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using testing::rasterize;
using testing::TempDir;

class ViewerFonts : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path fonts = test_support::source_dir() / "assets" / "fonts";
#ifdef _WIN32
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const fs::path folder = fs::path(windows) / "Fonts";
    for (const char* name : {"NotoSans-Regular.ttf", "NotoSansSC-Regular.otf"}) {
      std::error_code error;
      fs::copy_file(fonts / name, folder / name, fs::copy_options::skip_existing, error);
      ASSERT_TRUE(fs::exists(folder / name)) << (folder / name).string() << ": " << error.message();
    }
#else
    const std::string config =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n<dir>" +
        fonts.string() +
        "</dir>\n"
        "<cachedir>" +
        (dir_.path() / "cache").string() + "</cachedir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", dir_.write("fonts.conf", config).c_str(), 1);
#endif
  }

 private:
  TempDir dir_;
};

const auto* const viewer_fonts = ::testing::AddGlobalTestEnvironment(new ViewerFonts);

// The box of the pixels more than half covered, within columns [from, to).
struct Ink {
  uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  uint32_t width() const { return right > left ? right - left : 0; }
  uint32_t height() const { return bottom > top ? bottom - top : 0; }
};
Ink ink_of(const DecodedImage& image, uint32_t from, uint32_t to) {
  Ink ink;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = from; x < std::min(to, image.width); ++x) {
      if (image.pixels[(size_t{y} * image.width + x) * 4 + 3] <= 128) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  }
  return ink;
}

// "l" is one tall thin stroke, "一" (U+4E00) one wide flat stroke; the box Pango draws for a
// glyph no font has is as tall as the line and about as wide as a glyph, so neither shape.
struct GlyphCase {
  const char* what;
  const char* family;
  const char* text;
  bool tall;  // a tall thin stroke, else a wide flat one
};

TEST(SvgText, LatinAndCjkGlyphsComeFromAFontThatHasThem) {
  const GlyphCase cases[] = {
      {"Latin in its font", "Noto Sans", "l", true},
      {"CJK in its font", "Noto Sans SC", "一", false},
      // Noto Sans has no CJK: the glyph falls back to the font that has it.
      {"CJK in a Latin font", "Noto Sans", "一", false},
      {"CJK under a family no font has", "No Such Family", "一", false},
  };
  TempDir dir;
  constexpr int SIZE = 100;
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = rasterize(dir.write(
        "glyph.svg",
        std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">)") +
            R"(<text x="50" y="150" font-size="100" font-family=")" + c.family + "\">" + c.text +
            "</text></svg>"));
    ASSERT_FALSE(outcome.error) << *outcome.error;
    ASSERT_EQ(outcome.frames.size(), 1u);
    const Ink ink = ink_of(outcome.frames[0], 0, 200);
    if (c.tall) {
      EXPECT_GT(ink.height(), SIZE / 2u);
      EXPECT_LT(ink.width(), SIZE / 5u);
    } else {
      EXPECT_GT(ink.width(), SIZE / 2u);
      EXPECT_LT(ink.height(), SIZE / 5u);
    }
  }
}

TEST(SvgText, OneLineMixesLatinAndCjkGlyphs) {
  TempDir dir;
  // "l", a space and "一" in one run of Noto Sans: the last glyph falls back, the first does not.
  const auto outcome = rasterize(dir.write(
      "mixed.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200">)"
      R"(<text x="20" y="150" font-size="100" font-family="Noto Sans">l 一</text></svg>)"));
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  // "l" and the space take about 50 pixels after x = 20.
  const Ink latin = ink_of(outcome.frames[0], 0, 60);
  const Ink cjk = ink_of(outcome.frames[0], 60, 300);
  EXPECT_GT(latin.height(), 50u);
  EXPECT_LT(latin.width(), 20u);
  EXPECT_GT(cjk.width(), 50u);
  EXPECT_LT(cjk.height(), 20u);
}

}  // namespace
}  // namespace orvane::decode
