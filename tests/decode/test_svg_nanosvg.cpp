// The nanosvg renderer's XML pass, through the real SVG path: markup nanosvg alone would misread
// (a '>' in a comment or a value, foreign elements, nested viewports, shapes inside <clipPath>)
// comes out as the librsvg renderer shows it or is refused with a text, and the intrinsic size
// follows the same rule (absolute width and height, else the viewBox).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "decode/svg_texts.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

using testing::pixel_at;
using testing::rasterize;
using testing::TempDir;
namespace text = svg_text;

// The root element is left open, so each case must append its own "</svg>"; UnterminatedDocument
// leaves it out on purpose. At 8 x 8 the probed pixel (4, 4) lies well inside the canvas.
const std::string SVG_OPEN = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)";
// Covers the whole 8 x 8 canvas, so the centre pixel is opaque whenever this shape is drawn. It
// has no prefix and takes the default namespace around it: inside <x:layer> it is still an SVG
// rect, and only its foreign parent keeps it from being drawn.
const std::string RED_SQUARE = R"(<rect width="8" height="8" fill="red"/>)";

// One document with its expected result. A case that expects an error can omit the last two
// members, because centre_alpha is read only when error is empty.
struct MarkupCase {
  const char* name;
  std::string document;
  // Either the error text (a prefix of it when prefix_only) or a frame whose pixel (4, 4) has
  // this alpha.
  std::optional<std::string> error;
  // Set where the text goes on after the part that is compared, as for the unterminated document,
  // where the case names only the prefix.
  bool prefix_only = false;
  int centre_alpha = 0;
  // GoogleTest finds this through argument-dependent lookup and prints the case's name in failure
  // messages instead of a dump of the struct's bytes.
  friend void PrintTo(const MarkupCase& c, std::ostream* out) { *out << c.name; }
};

// Builds the whole refusal text, so the match is exact: unsupported("clipPath") gives the prefix
// followed by "<clipPath>".
std::string unsupported(const char* element) {
  return std::string(text::UNSUPPORTED_ELEMENT_PREFIX) + "<" + element + ">";
}

class NanosvgMarkup : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(NanosvgMarkup, ReadsAsXml) {
  const MarkupCase& c = GetParam();
  TempDir dir;
  const auto outcome = rasterize(dir.write("case.svg", c.document));
  if (c.error) {
    // Must stay an ASSERT: the checks below dereference the optional, which would be undefined
    // behaviour if the document had rendered.
    ASSERT_TRUE(outcome.error) << "rendered instead";
    if (c.prefix_only) {
      EXPECT_TRUE(outcome.error->starts_with(*c.error)) << *outcome.error;
    } else {
      EXPECT_EQ(*outcome.error, *c.error);
    }
    // A refusal must not deliver a partly drawn picture along with its text.
    EXPECT_TRUE(outcome.frames.empty());
    return;
  }
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  // Alpha alone tells the accepted cases apart: 255 means the square reached the centre, 0 means
  // the document was read but nothing was painted there.
  EXPECT_EQ(pixel_at(outcome.frames[0], 4, 4).a, c.centre_alpha);
}

// In the comment case the first '>' comes before the rect, so a scanner that ended the comment
// there would draw the square and give 255 instead of 0. "&#x72;ed" has to be resolved to "red"
// before the colour is read. The final lambda turns each name into part of the test's name, so
// names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, NanosvgMarkup,
    ::testing::Values(
        MarkupCase{"PlainShape", SVG_OPEN + RED_SQUARE + "</svg>", {}, false, 255},
        MarkupCase{"ShapeInACommentIsNotDrawn",
                   SVG_OPEN + "<!-- a > b " + RED_SQUARE + " -->" + "</svg>", {}, false, 0},
        MarkupCase{"GreaterThanInAValue",
                   SVG_OPEN + R"(<rect class="a>b" width="8" height="8" fill="red"/></svg>)", {},
                   false, 255},
        MarkupCase{"CharacterReferenceInAValue",
                   SVG_OPEN + R"(<rect width="8" height="8" fill="&#x72;ed"/></svg>)", {}, false,
                   255},
        MarkupCase{"ForeignElementsAndTheirChildrenAreNotDrawn",
                   SVG_OPEN + R"(<x:layer xmlns:x="urn:example">)" + RED_SQUARE +
                       "</x:layer></svg>",
                   {}, false, 0},
        MarkupCase{"PrefixedSvgElementsAreDrawn",
                   R"(<s:svg xmlns:s="http://www.w3.org/2000/svg" width="8" height="8">)"
                   R"(<s:rect width="8" height="8" fill="red"/></s:svg>)",
                   {}, false, 255},
        MarkupCase{"ByteOrderMarkAndDeclaration",
                   "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY e \"x\">]>" +
                       SVG_OPEN + RED_SQUARE + "</svg>",
                   {}, false, 255},
        MarkupCase{"GradientTemplateByPlainHref",
                   SVG_OPEN + R"(<linearGradient id="a"><stop offset="0" stop-color="red"/>)"
                       R"(<stop offset="1" stop-color="red"/>)"
                       R"(</linearGradient><linearGradient id="b" href="#a"/>)"
                       R"svg(<rect width="8" height="8" fill="url(#b)"/></svg>)svg",
                   {}, false, 255},
        MarkupCase{"ShapesInsideClipPathAreRefused",
                   SVG_OPEN + "<clipPath id=\"c\">" + RED_SQUARE + "</clipPath></svg>",
                   unsupported("clipPath")},
        MarkupCase{"NestedViewportIsRefused",
                   SVG_OPEN + "<svg width=\"4\" height=\"4\"/></svg>", unsupported("svg")},
        MarkupCase{"TextIsRefused", SVG_OPEN + "<text>Hg</text></svg>", unsupported("text")},
        MarkupCase{"MismatchedEndTag", SVG_OPEN + "<g></svg>",
                   std::string(text::PARSE_FAILED_PREFIX) +
                       "Opening and ending tag mismatch: g and svg"},
        MarkupCase{"UnterminatedDocument", SVG_OPEN + RED_SQUARE,
                   std::string(text::PARSE_FAILED_PREFIX), true},
        MarkupCase{"UndefinedEntity", SVG_OPEN + "<title>&nbsp;</title></svg>",
                   std::string(text::PARSE_FAILED_PREFIX) + "Entity 'nbsp' not defined"},
        MarkupCase{"UndeclaredPrefix", SVG_OPEN + R"(<image xlink:href="x.png"/></svg>)",
                   std::string(text::PARSE_FAILED_PREFIX) +
                       "Namespace prefix xlink for href on image is not defined"},
        MarkupCase{"NestingDeeperThanLibxml2Allows",
                   SVG_OPEN + [] {
                     // 300 levels exceed libxml2's default limit of 256. The end tags balance the
                     // start tags, so depth is the only thing wrong with the document.
                     std::string deep;
                     for (int i = 0; i < 300; ++i) deep += "<g>";
                     for (int i = 0; i < 300; ++i) deep += "</g>";
                     return deep;
                   }() + "</svg>",
                   std::string(text::PARSE_FAILED_PREFIX) + "Excessive depth in document", true},
        MarkupCase{"RootIsNotSvg", "<html/>",
                   std::string(text::PARSE_FAILED_PREFIX) + "the root element is not <svg>"},
        MarkupCase{"NoSizeAtAll",
                   R"(<svg xmlns="http://www.w3.org/2000/svg">)" + RED_SQUARE + "</svg>",
                   std::string(text::INVALID_SIZE)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The attributes are pasted into the root's start tag; width and height are the expected intrinsic
// size in pixels.
struct SizeCase {
  const char* attributes;
  uint32_t width, height;
};

class NanosvgIntrinsicSize : public ::testing::TestWithParam<SizeCase> {};

// The root has no children, so an empty drawing must still produce a frame. Only the source size
// is compared, not the size of the raster.
TEST_P(NanosvgIntrinsicSize, FollowsLengthsElseViewBox) {
  TempDir dir;
  const auto outcome = rasterize(dir.write(
      "size.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" )") +
                      GetParam().attributes + "/>"));
  ASSERT_FALSE(outcome.error) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].source_width, GetParam().width);
  EXPECT_EQ(outcome.frames[0].source_height, GetParam().height);
}

// At 96 pixels per inch, 25.4mm is one inch and gives 96; 12pt is 12 * 96 / 72 = 16; a pica is
// 12pt, so 2pc gives 32. Percentages are not absolute and fall through to the viewBox. The last
// case also mixes spaces and a comma as viewBox separators.
INSTANTIATE_TEST_SUITE_P(
    Cases, NanosvgIntrinsicSize,
    ::testing::Values(SizeCase{R"(width="30" height="20")", 30, 20},
                      SizeCase{R"(width="25.4mm" height="1in")", 96, 96},
                      SizeCase{R"(width="12pt" height="2pc")", 16, 32},
                      SizeCase{R"(width="50%" height="50%" viewBox="0 0 30 10")", 30, 10},
                      // one absolute side is not enough: both come from the viewBox
                      SizeCase{R"(width="100" viewBox="0 0 50,20")", 50, 20}));

// Each user unit becomes 10 pixels, so the one-unit-wide rect fills x from 0 to 10. Pixel 4 is
// inside it and pixel 15 outside; without the mapping, the rect would end at x = 1 and both would
// be empty.
TEST(NanosvgRenderer, ViewBoxMapsOntoTheIntrinsicSize) {
  TempDir dir;
  // A 2x2 viewBox on a 20x20 document: the left half red, the right half empty.
  const auto outcome = rasterize(dir.write("mapped.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 2 2">)"
      R"(<rect width="1" height="2" fill="red"/></svg>)"));
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(pixel_at(outcome.frames[0], 4, 10).a, 255);
  EXPECT_EQ(pixel_at(outcome.frames[0], 15, 10).a, 0);
}

TEST(NanosvgRenderer, ElementLimitAsLibrsvg) {
  TempDir dir;
  std::string many = SVG_OPEN;
  // Each "<g/>" takes four bytes, 4,000,004 in total, so this capacity also holds the root's tags
  // and the string does not reallocate while it grows.
  many.reserve(5'000'100);
  // One more than a million, and the root adds another. The elements are siblings, so the nesting
  // limit cannot be what stops the document.
  for (int i = 0; i < 1'000'001; ++i) many += "<g/>";
  many += "</svg>";
  const auto outcome = rasterize(dir.write("many.svg", many));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, text::TOO_MANY_ELEMENTS);
}

}  // namespace
}  // namespace orvane::decode
