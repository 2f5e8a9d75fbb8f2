// Which names count as pictures: the last extension, ASCII letters folded, nothing else.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/path.hpp"
#include "base/utf8.hpp"
#include "browser/formats.hpp"

namespace orvane::browser {
namespace {

// Checks which file names is_supported_image accepts, which bytes raw_extension returns, and how
// has_svg_extension folds case. The two tables feed parameterized suites, where each row runs as a
// test of its own, and a loop over SUPPORTED_EXTENSIONS covers the list itself. Table names are
// plain bytes turned into paths by path_from_utf8, so ill-formed UTF-8 can be tried as well.
struct NameCase {
  const char* name;
  bool supported;
};

class SupportedImageTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SupportedImageTest, DecidesByLastExtension) {
  const NameCase& c = GetParam();
  EXPECT_EQ(is_supported_image(path_from_utf8(c.name)), c.supported) << c.name;
}

// A dot that starts the name does not begin an extension, so ".png" is refused, while "..png" has
// the stem "." and counts. Ill-formed bytes do no harm in the stem, as in "caf\xe9.jpg", but spoil
// a match inside the extension. A trailing slash leaves no file name to judge.
INSTANTIATE_TEST_SUITE_P(
    Names, SupportedImageTest,
    ::testing::Values(
        NameCase{"Photo.JPG", true}, NameCase{"photo.Jpeg", true}, NameCase{"scan.TIFF", true},
        NameCase{"archive.tar.png", true}, NameCase{"..png", true}, NameCase{".a.png", true},
        NameCase{"假期 01.png", true}, NameCase{"caf\xe9.jpg", true},
        NameCase{"/abs/dir.d/x.WebP", true}, NameCase{"rel/x.ico", true}, NameCase{"x.svg", true},
        NameCase{"x.bmp", true}, NameCase{"x.gif", true}, NameCase{"x.tif", true},
        NameCase{"photo.jpg.txt", false}, NameCase{"photo", false}, NameCase{"photo.", false},
        NameCase{".png", false}, NameCase{"photo.jfif", false}, NameCase{"photo.jpe", false},
        NameCase{"photo.heic", false}, NameCase{"photo.avif", false}, NameCase{"photo.svgz", false},
        NameCase{"photo.pngg", false},
        NameCase{"x.\xef\xbc\xb0\xef\xbc\xae\xef\xbc\xa7", false},  // full-width ＰＮＧ
        NameCase{"x.pn\xe7", false}, NameCase{"x.\xffpng", false},  // not valid UTF-8
        NameCase{"photo.jpg/", false}, NameCase{"", false}, NameCase{"/", false},
        NameCase{"..", false}, NameCase{"dir.png/..", false}, NameCase{"my.png/photo", false}));

TEST(SupportedImageTest, EveryListedExtensionInAnyAsciiCase) {
  for (std::string_view extension : SUPPORTED_EXTENSIONS) {
    std::string lower = "name." + std::string(extension);
    std::string upper = lower;
    // Shifts only a to z, by hand, so the result does not depend on the locale as std::toupper
    // would.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_TRUE(is_supported_image(lower)) << lower;
    EXPECT_TRUE(is_supported_image(upper)) << upper;
    // One extra letter must break the match, so a listed extension may not be accepted as a mere
    // prefix.
    EXPECT_FALSE(is_supported_image(lower + "x")) << lower;
  }
}

// An empty string and std::nullopt are different answers: "photo." has an extension of no bytes,
// "photo" has none.
struct ExtensionCase {
  const char* path;
  std::optional<std::string> extension;
};

class RawExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(RawExtensionTest, BytesAfterTheLastDot) {
  const ExtensionCase& c = GetParam();
  const std::filesystem::path path = path_from_utf8(c.path);
  const auto extension = raw_extension(path);
  // This must be an ASSERT: if only the result held a value, going on would dereference the empty
  // expected optional below.
  ASSERT_EQ(extension.has_value(), c.extension.has_value()) << c.path;
  if (extension) {
#ifdef _WIN32
    // A Windows name is UTF-16: bytes that are not UTF-8 were U+FFFD before the name existed.
    EXPECT_EQ(std::string(*extension), utf8_lossy(*c.extension)) << c.path;
#else
    // Here the bytes must come through untouched: "dir.x/a.JP\xff" gives J, P and FF, with neither
    // case folding nor replacement.
    EXPECT_EQ(std::string(*extension), *c.extension) << c.path;
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RawExtensionTest,
    ::testing::Values(ExtensionCase{"a.jpg.txt", "txt"}, ExtensionCase{"..png", "png"},
                      ExtensionCase{"dir.x/a.JP\xff", "JP\xff"}, ExtensionCase{"photo.", ""},
                      ExtensionCase{".png", std::nullopt}, ExtensionCase{"photo", std::nullopt},
                      ExtensionCase{"dir.png/photo", std::nullopt}, ExtensionCase{"", std::nullopt},
                      ExtensionCase{"/", std::nullopt}, ExtensionCase{"..", std::nullopt},
                      ExtensionCase{"a/.", std::nullopt}, ExtensionCase{"a.png/", std::nullopt}));

TEST(SvgExtensionTest, FoldsAsciiOnly) {
  EXPECT_TRUE(has_svg_extension("drawing.svg"));
  EXPECT_TRUE(has_svg_extension("/x/drawing.SvG"));
  EXPECT_FALSE(has_svg_extension("drawing.svgz"));
  EXPECT_FALSE(has_svg_extension("drawing.svg.gz"));
  EXPECT_FALSE(has_svg_extension(".svg"));
  // EF BD 93 is U+FF53, a letter that Unicode compatibility mapping would turn into a plain s; the
  // check must not do so.
  EXPECT_FALSE(has_svg_extension("drawing.\xef\xbd\x93vg"));  // full-width s
}

}  // namespace
}  // namespace orvane::browser
