// Glyphs enter the font atlas on demand: a text the atlas lacks is drawable from the next frame.
#include <gtest/gtest.h>

#include "shell/context_core.hpp"
#include "shell/font_atlas.hpp"
#include "shell/headless.hpp"
#include "shell/panels.hpp"
#include "support_apps.hpp"

namespace orvane::shell {
namespace {

struct CodePointCase {
  const char* utf8;
  std::vector<ImWchar> expected;
};

class CodePoints : public ::testing::TestWithParam<CodePointCase> {};

TEST_P(CodePoints, BasicPlaneOnlyIllFormedSkipped) {
  EXPECT_EQ(bmp_code_points(GetParam().utf8), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, CodePoints,
    ::testing::Values(CodePointCase{"Ab", {0x41, 0x62}}, CodePointCase{"图片", {0x56FE, 0x7247}},
                      CodePointCase{"\xC3\x97\xE2\x88\x92", {0xD7, 0x2212}},  // × and −
                      CodePointCase{"a\xF0\x9F\x98\x80"
                                    "b",
                                    {0x61, 0x62}},  // U+1F600 left out
                      CodePointCase{"\xFF"
                                    "a\x80",
                                    {0x61}},  // invalid bytes
                      CodePointCase{"\xC0\xAF"
                                    "x",
                                    {0x78}},  // overlong '/'
                      CodePointCase{"\xED\xA0\x80"
                                    "y",
                                    {0x79}},            // encoded surrogate
                      CodePointCase{"\xE5\x9B", {}}));  // truncated

class OnDemandGlyphs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(testing::cjk_font_bytes().empty()) << "CJK font missing"; }

  std::string text = "打开图片";
  HeadlessShell shell{testing::make_app(
      [this](Context& context) {
        central_panel(context, [&](const Rect& area) {
          centered_text(context, context.font(FontFamily::Proportional, 20.0f), area.center(),
                        IM_COL32_WHITE, text);
          label(context, "label " + text);
          ImGui::PushFont(context.font(FontFamily::Monospace, 16.0f));
          label(context, "mono " + text);
          ImGui::PopFont();
        });
      },
      [](CreationContext& creation) {
        creation.context.set_fonts(testing::fonts_with_cjk_fallback());
      })};

  bool all_present(FontFamily family, float size, std::string_view utf8) {
    ImFont* font = shell.context().font(family, size);
    if (font == nullptr) return false;
    for (ImWchar cp : bmp_code_points(utf8)) {
      if (font->FindGlyphNoFallback(cp) == nullptr) return false;
    }
    return true;
  }
};

TEST_F(OnDemandGlyphs, CjkTextMissingAtFirstFramePresentAfterNext) {
  shell.frame();
  EXPECT_FALSE(all_present(FontFamily::Proportional, 20.0f, text));
  shell.frame();
  EXPECT_TRUE(all_present(FontFamily::Proportional, 20.0f, text));
  // Every baked size has the fallback merged, and Latin still comes from the Latin font.
  EXPECT_TRUE(all_present(FontFamily::Proportional, 16.0f, text + "label"));
  // The monospace family has no CJK fallback.
  EXPECT_FALSE(all_present(FontFamily::Monospace, 16.0f, text));
  EXPECT_TRUE(all_present(FontFamily::Monospace, 16.0f, "label"));
}

TEST_F(OnDemandGlyphs, StartupBakesOnlyWhatIsAsked) {
  shell.frame();
  shell.frame();
  ImFont* font = shell.context().font(FontFamily::Proportional, 20.0f);
  ASSERT_NE(font, nullptr);
  // ASCII, Latin-1 and the handful of CJK glyphs drawn; not the font's 20,000 CJK glyphs.
  EXPECT_LT(font->Glyphs.Size, 400);
  EXPECT_GT(font->Glyphs.Size, 150);
}

TEST_F(OnDemandGlyphs, NewTextRebuildsOnceAndKnownTextDoesNot) {
  shell.frame();
  shell.frame();
  ContextCore* core = core_of(shell.context());
  ASSERT_NE(core, nullptr);
  EXPECT_FALSE(core->atlas().needs_rebuild());
  shell.context().ensure_glyphs(text);  // already there
  EXPECT_FALSE(core->atlas().needs_rebuild());
  shell.context().ensure_glyphs("\xF0\x9F\x98\x80");  // above U+FFFF: drawn as the fallback glyph
  EXPECT_FALSE(core->atlas().needs_rebuild());
  text = "适应窗口";
  shell.frame();
  EXPECT_TRUE(core->atlas().needs_rebuild());
  shell.frame();
  EXPECT_FALSE(core->atlas().needs_rebuild());
  EXPECT_TRUE(all_present(FontFamily::Proportional, 20.0f, "适应窗口打开图片"));
}

// A font size is the em: a full-width ideograph at 20 points advances 20 points (to the pixel). On
// a display with 1.5 or 2 pixels per point the glyphs are rasterised that much larger (crisp at
// the device size, not a bitmap scaled up).
TEST(FontAtlasSizes, EmIsThePointSizeAndFollowsPixelsPerPoint) {
  ASSERT_FALSE(testing::cjk_font_bytes().empty());
  FontAtlas fonts;
  fonts.set_definitions(testing::fonts_with_cjk_fallback());
  fonts.request("图");
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    ImFontAtlas atlas;
    fonts.set_pixels_per_point(scale);
    ASSERT_TRUE(fonts.rebuild(atlas));
    for (float size : kAtlasSizes) {
      ImFont* font = fonts.font(FontFamily::Proportional, size);
      ASSERT_NE(font, nullptr);
      const ImFontGlyph* ideograph = font->FindGlyphNoFallback(0x56FE);
      ASSERT_NE(ideograph, nullptr);
      // ImGui's FreeType builder rounds advances up to whole pixels and sizes in whole pixels.
      EXPECT_GE(ideograph->AdvanceX, size * scale - 0.5f) << size << " at " << scale;
      EXPECT_LE(ideograph->AdvanceX, size * scale + 1.0f) << size << " at " << scale;
    }
    fonts.release_borrowed(atlas);  // the atlas must not free the embedded bytes
  }
}

// The shell may build the first atlas ahead from the fonts the app names; the app setting the same
// set when it is made keeps that atlas, while another set (other bytes, face, scale or offset)
// asks for a rebuild.
TEST(FontAtlasSizes, TheSameFontSetAgainKeepsTheBuiltAtlas) {
  ASSERT_FALSE(testing::cjk_font_bytes().empty());
  const FontDefinitions fonts = testing::fonts_with_cjk_fallback();
  FontAtlas built;
  built.set_definitions(fonts);
  ImFontAtlas atlas;
  ASSERT_TRUE(built.rebuild(atlas));
  built.set_definitions(fonts);
  EXPECT_FALSE(built.needs_rebuild());
  const auto changed = [&](auto change) {
    FontDefinitions other = fonts;
    change(other.fonts.begin()->second);
    built.set_definitions(other);
    const bool rebuild = built.needs_rebuild();
    built.set_definitions(fonts);
    EXPECT_TRUE(built.rebuild(atlas));
    return rebuild;
  };
  EXPECT_TRUE(changed([](FontData& data) { data.scale *= 1.25f; }));
  EXPECT_TRUE(changed([](FontData& data) { data.y_offset += 1.0f; }));
  EXPECT_TRUE(changed([](FontData& data) { data.face_index += 1; }));
  // Equal bytes elsewhere are another font as far as the atlas knows (it keeps the pointer).
  const std::vector<uint8_t> copy(testing::cjk_font_bytes().begin(),
                                  testing::cjk_font_bytes().end());
  EXPECT_TRUE(changed([&](FontData& data) { data.bytes = copy; }));
  built.release_borrowed(atlas);
}

// A font the builder cannot read leaves ImGui's own font in the atlas instead of no text at all.
TEST(FontAtlasSizes, UnreadableFontFallsBackToImGuiFont) {
  static const std::vector<uint8_t> garbage(4096, 0x5A);
  FontDefinitions definitions;
  definitions.fonts["broken"] = FontData{garbage, 0, 1.0f, 0.0f};
  definitions.families[FontFamily::Proportional] = {"broken"};
  FontAtlas fonts;
  fonts.set_definitions(definitions);
  ImFontAtlas atlas;
  EXPECT_FALSE(fonts.rebuild(atlas));
  ASSERT_EQ(atlas.Fonts.Size, 1);
  EXPECT_TRUE(atlas.IsBuilt());
  EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback('A'), nullptr);
  fonts.release_borrowed(atlas);
}

}  // namespace
}  // namespace orvane::shell
