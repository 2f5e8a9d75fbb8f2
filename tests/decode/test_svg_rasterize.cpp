// The SVG path end to end through the real helper process and librsvg. Fixtures are tiny
// documents written by each test into a temporary folder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus.hpp"
#include "common/system_texts.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/read/open_file.hpp"
#include "decode/texts.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

using testing::pixel_at;
using testing::rasterize;
using testing::TempDir;
namespace text = svg_text;

// Only the left half is painted, so one document gives both a solid blue area and an untouched
// transparent one. It also serves as the plain text behind the gzip fixtures.
const std::string SQUARE_100 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
    R"(<rect x="0" y="0" width="50" height="100" fill="#0000ff"/></svg>)";

// gzip member (RFC 1952) of the given bytes, as `gzip -9` would write it.
std::string gzipped(const std::string& plain) {
  // Zeroed fields leave zalloc, zfree and opaque at Z_NULL, which makes zlib use its own
  // allocator.
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // zlib wrapper.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound is asked for after deflateInit2 because it depends on the stream's settings, wrapper
  // included. A buffer of this size lets a single deflate call with Z_FINISH reach Z_STREAM_END.
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
  // next_in is not const in zlib's default declaration; deflate only reads through it, so the cast
  // does not alter `plain`.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer from the upper bound to the bytes written; otherwise NUL padding would follow
  // the gzip member.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `side` is the raster side expected for SQUARE_100 at `scale`: 100 units at 4.0 give 400 pixels,
// and at 0.01 a single pixel.
struct ScaleCase {
  float scale;
  uint32_t side;
};

TEST(RasterizeSvg, SizeFollowsTheScaleAndSourceSizeStaysIntrinsic) {
  TempDir dir;
  const auto file = dir.write("square.svg", SQUARE_100);
  for (const ScaleCase c : {ScaleCase{1.0f, 100}, ScaleCase{4.0f, 400}, ScaleCase{0.01f, 1}}) {
    const auto outcome = rasterize(file, c.scale);
    // The streamed message is evaluated only when the assertion fails, so the error is
    // dereferenced only when there is one.
    ASSERT_FALSE(outcome.error) << *outcome.error;
    ASSERT_EQ(outcome.frames.size(), 1u);
    const DecodedImage& image = outcome.frames[0];
    EXPECT_EQ(image.width, c.side);
    EXPECT_EQ(image.height, c.side);
    EXPECT_EQ(image.source_width, 100u);
    EXPECT_EQ(image.source_height, 100u);
    EXPECT_TRUE(image.delay.is_zero());
    // Four bytes a pixel with no row padding: a side of 400 gives 400 * 400 * 4 = 640000 bytes.
    // Widening the first factor keeps the whole product in size_t.
    EXPECT_EQ(image.pixels.size(), size_t{c.side} * c.side * 4);
  }
}

TEST(RasterizeSvg, ChannelsComeOutAsRgbaOnTransparentBlack) {
  TempDir dir;
  const auto outcome = rasterize(dir.write("square.svg", SQUARE_100), 4.0f);
  ASSERT_EQ(outcome.frames.size(), 1u);
  const DecodedImage& image = outcome.frames[0];
  // At scale 4 the blue half covers columns 0 to 199, so x = 10 is well inside it and x = 300 well
  // outside; both probes stay away from the edge.
  const auto blue = pixel_at(image, 10, 200);
  EXPECT_EQ(blue.r, 0);
  EXPECT_EQ(blue.g, 0);
  EXPECT_EQ(blue.b, 255);
  EXPECT_EQ(blue.a, 255);
  const auto empty = pixel_at(image, 300, 200);
  // Checking the colour as well as alpha requires unpainted pixels to be 0, 0, 0, 0, not merely
  // invisible.
  EXPECT_EQ(empty.r + empty.g + empty.b + empty.a, 0);
}

TEST(RasterizeSvg, HalfCoveredEdgeHasStraightAlpha) {
  TempDir dir;
  const auto outcome = rasterize(
      dir.write("edge.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="4">)"
                            R"(<rect width="10.5" height="4" fill="red"/></svg>)"));
  ASSERT_EQ(outcome.frames.size(), 1u);
  // The rectangle ends at x = 10.5, so column 10 is half covered and its alpha is about 128. Red
  // stays 255 with straight alpha; premultiplied data would show about 128 there too. The
  // tolerance of 2 leaves room for how coverage is rounded.
  const auto edge = pixel_at(outcome.frames[0], 10, 2);
  EXPECT_EQ(edge.r, 255);
  EXPECT_EQ(edge.g, 0);
  EXPECT_NEAR(edge.a, 128, 2);
}

TEST(RasterizeSvg, FractionalWidthRoundsHalfAwayFromZero) {
  TempDir dir;
  const auto outcome = rasterize(dir.write(
      "narrow.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10.5" height="4.4"/>)"));
  ASSERT_EQ(outcome.frames.size(), 1u);
  // 10.5 becomes 11 where rounding half to even would give 10, and 4.4 becomes 4 where rounding up
  // would give 5. The raster follows the same rounded numbers.
  EXPECT_EQ(outcome.frames[0].source_width, 11u);
  EXPECT_EQ(outcome.frames[0].source_height, 4u);
  EXPECT_EQ(outcome.frames[0].width, 11u);
  EXPECT_EQ(outcome.frames[0].height, 4u);
}

struct SizeCase {
  const char* name;
  const char* document;
  uint64_t width, height;
};

TEST(RasterizeSvg, IntrinsicSizeFromLengthsElseViewBox) {
  // An inch is 96 pixels, so 1in by 0.5in is 96 x 48. A viewBox gives its size in the last two
  // numbers, and its 5 5 origin plays no part. Percentages have no outer viewport to refer to, so
  // the viewBox size is taken whole: 64 wide, not half of it.
  const std::vector<SizeCase> cases = {
      {"pixels", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"/>)", 30, 20},
      {"inches", R"(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="0.5in"/>)", 96, 48},
      {"viewbox_only", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="5 5 40 25"/>)", 40, 25},
      {"percent_with_viewbox",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="50%" height="100%" viewBox="0 0 64 32"/>)",
       64, 32},
  };
  TempDir dir;
  for (const SizeCase& c : cases) {
    const auto outcome = rasterize(dir.write(std::string(c.name) + ".svg", c.document));
    ASSERT_FALSE(outcome.error) << c.name << ": " << *outcome.error;
    ASSERT_EQ(outcome.frames.size(), 1u) << c.name;
    EXPECT_EQ(outcome.frames[0].source_width, c.width) << c.name;
    EXPECT_EQ(outcome.frames[0].source_height, c.height) << c.name;
  }
}

// `bytes` is a std::string and not a C string because some fixtures contain NUL bytes.
struct FailureCase {
  const char* name;
  std::string bytes;
  std::string error;
};

TEST(RasterizeSvg, BadDocumentsFailWithTheirTexts) {
  // The byte E9 would open a three-byte sequence in UTF-8, but '<' follows it, so the file is not
  // valid UTF-8. The encoding named in the XML declaration does not save it.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
      "height=\"10\"><title>caf\xe9</title></svg>";
  std::string truncated = gzipped(SQUARE_100);
  // Half of the member keeps the gzip header, so the file is still recognised as gzip, but the
  // deflate data stops before its end.
  truncated.resize(truncated.size() / 2);
  // The explicit lengths 10 and 23 carry the fixtures past their embedded NULs, where a plain
  // literal would be cut short. The bad_gzip bytes begin with the gzip signature and the deflate
  // method, so they fail in unpacking. gzip_of_latin1 shows that the UTF-8 check also applies to
  // unpacked text.
  const std::vector<FailureCase> cases = {
      {"latin1", latin1, text::NOT_UTF8},
      {"gzip_of_latin1", gzipped(latin1), text::NOT_UTF8},
      {"utf16", std::string("\xff\xfe<\0s\0v\0g\0", 10), text::NOT_UTF8},
      {"bad_gzip", std::string("\x1f\x8b\x08\x00garbage-not-deflate", 23), text::BAD_GZIP},
      {"truncated_gzip", truncated, text::BAD_GZIP},
      {"no_size", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", text::INVALID_SIZE},
      {"zero_width", R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)",
       text::INVALID_SIZE},
      {"zero_viewbox", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 10"/>)",
       text::INVALID_SIZE},
  };
  TempDir dir;
  for (const FailureCase& c : cases) {
    const auto outcome = rasterize(dir.write(std::string(c.name) + ".svg", c.bytes));
    ASSERT_TRUE(outcome.error) << c.name;
    EXPECT_EQ(*outcome.error, c.error) << c.name;
    EXPECT_TRUE(outcome.frames.empty()) << c.name;
  }
}

TEST(RasterizeSvg, MalformedXmlNamesTheParserError) {
  TempDir dir;
  // A start tag cut off before its end, an end tag that does not match, and an empty file.
  for (const char* document :
       {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"", "<svg><g></svg>", ""}) {
    const auto outcome = rasterize(dir.write("broken.svg", document));
    ASSERT_TRUE(outcome.error) << document;
    EXPECT_TRUE(outcome.error->starts_with(text::PARSE_FAILED_PREFIX)) << *outcome.error;
    // Longer than the prefix alone, so some detail from the parser must follow it.
    EXPECT_GT(outcome.error->size(), std::string(text::PARSE_FAILED_PREFIX).size());
    // One line: the parser's trailing line break is not part of the text shown.
    EXPECT_EQ(outcome.error->find('\n'), std::string::npos) << *outcome.error;
  }
}

TEST(RasterizeSvg, GzipCompressedFileDecodesLikeItsPlainTwin) {
  TempDir dir;
  const auto plain = rasterize(dir.write("plain.svg", SQUARE_100), 2.0f);
  // The compressed file is also named .svg, so it has to be recognised by its content, not by its
  // extension.
  const auto packed = rasterize(dir.write("packed.svg", gzipped(SQUARE_100)), 2.0f);
  ASSERT_EQ(plain.frames.size(), 1u);
  ASSERT_EQ(packed.frames.size(), 1u);
  EXPECT_EQ(packed.frames[0].width, plain.frames[0].width);
  EXPECT_EQ(packed.frames[0].height, plain.frames[0].height);
  EXPECT_EQ(packed.frames[0].pixels, plain.frames[0].pixels);
}

TEST(RasterizeSvgCorpus, GzipCompressedDocumentDecodesLikeItsPlainTwin) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const std::filesystem::path corpus = test_support::corpus_path("svg/librsvg/loading");
  const auto cool = rasterize(corpus / "gnome-cool.svg");
  // Here the compressed twin carries the .svgz extension.
  const auto cool_packed = rasterize(corpus / "gnome-cool.svgz");
  ASSERT_EQ(cool.frames.size(), 1u);
  ASSERT_EQ(cool_packed.frames.size(), 1u);
  EXPECT_EQ(cool.frames[0].pixels, cool_packed.frames[0].pixels);
}

TEST(RasterizeSvg, OversizedFileIsRefusedFromItsSize) {
  TempDir dir;
  // resize_file needs an existing file, so an empty one is created, and its stream is closed again
  // before the resize.
  const auto big = dir.path() / "big.svg";
  { std::ofstream touch(big); }
  std::filesystem::resize_file(big, MAX_WHOLE_FILE_SIZE + 1);  // sparse: nothing to read
  // This is -1 when no helper is running. The comparison at the end holds in that case as well,
  // provided the refusal starts no helper.
  const pid_t before = svg_renderer_pid();
  const auto outcome = rasterize(big);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, text::FILE_TOO_LARGE);
  EXPECT_EQ(svg_renderer_pid(), before);  // the data never reached the renderer
}

TEST(RasterizeSvg, MissingFileGivesTheSystemText) {
  TempDir dir;
  const auto outcome = rasterize(dir.path() / "absent.svg");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, test_support::text_file_not_found());
}

TEST(RasterizeSvg, FolderAndPipeNamedSvgFailWithoutWaiting) {
  TempDir dir;
  const auto folder = dir.path() / "folder.svg";
  // The .svg name makes sure it is the kind of the entry that is refused, not its extension.
  std::filesystem::create_directory(folder);
  const auto as_folder = rasterize(folder);
  ASSERT_TRUE(as_folder.error);
  EXPECT_EQ(*as_folder.error, test_support::text_folder_as_file());

#ifdef _WIN32
  // No named pipe can live in a folder on Windows; a device is the same kind of trap.
  const std::filesystem::path pipe(L"\\\\.\\NUL");
#else
  // A named pipe nobody writes to is refused before anything is read.
  const auto pipe = dir.path() / "pipe.svg";
  // A plain blocking open of a pipe for reading waits until a writer appears, so a reader that
  // opened it that way would hang here instead of failing. Mode 0600 lets the owner read it, so
  // the refusal does not come from permissions.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
  const auto as_pipe = rasterize(pipe);
  ASSERT_TRUE(as_pipe.error);
  EXPECT_EQ(*as_pipe.error, TEXT_NOT_A_REGULAR_FILE);
}

TEST(RasterizeSvg, TextRendersInAnInstalledFont) {
  TempDir dir;
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="60">)";
  const auto with_text = rasterize(dir.write(
      "text.svg",
      head + R"(<text x="5" y="45" font-family="DejaVu Sans" font-size="40">Hg</text></svg>)"));
  ASSERT_EQ(with_text.frames.size(), 1u);
  const DecodedImage& image = with_text.frames[0];
  size_t opaque = 0;
  // Index 3 is the alpha byte of the first RGBA pixel and each step of 4 reaches the next one; the
  // comparison adds 0 or 1. Partly covered glyph edges are not counted.
  for (size_t i = 3; i < image.pixels.size(); i += 4) opaque += image.pixels[i] == 255;
  // Two 40-unit glyphs cover a few hundred pixels, not the whole canvas.
  EXPECT_GT(opaque, 200u);
  // The limit is 6000, half of the 12000 pixels. The two bounds show that some text was drawn
  // without flooding the canvas; they do not tell which font was used.
  EXPECT_LT(opaque, 200u * 60 / 2);
}

// What design tools and SVG minifiers write, each drawn as written: a pixel of each document and
// the colour it must have (a renderer that reads the markup wrongly leaves it another colour or
// transparent).
struct WrittenAsDrawnCase {
  // `what` labels failures. `x` and `y` are raster pixels, which equal the document's units here
  // because the render is not scaled.
  const char* what;
  const char* body;  // inside a 40 x 20 <svg>
  uint32_t x, y;
  testing::Rgba expected;
};

TEST(RasterizeSvg, EditorAndMinifierMarkupDrawsAsWritten) {
  // "a8 8 0 1016 0": flags 1 and 0 packed against the end point, as minifiers write them; a disc
  // of radius 8 around (10, 10).
  const char* const packed_arc_disc =
      R"svg(<path d="M2 10a8 8 0 1016 0a8 8 0 10-16 0z" fill="blue"/>)svg";
  // Unitless coordinates of an objectBoundingBox gradient are fractions of the box (here not at
  // the origin): red at its left end, blue at its right.
  const char* const box_gradient =
      R"svg(<linearGradient id="g" x1="0" y1="0" x2="1" y2="0">)svg"
      R"svg(<stop offset="0" stop-color="#ff0000"/>)svg"
      R"svg(<stop offset="1" stop-color="#0000ff"/></linearGradient>)svg"
      R"svg(<rect x="10" width="20" height="20" fill="url(#g)"/>)svg";
  // Gradient colours are those at pixel centres. Pixel 10 has its centre at 10.5, which is 0.5 /
  // 20 = 0.025 into the box: red 255 * 0.975 = 249 and blue 6. Pixel 29 is the mirror image. For
  // the arcs, (10, 4) lies in the upper half, drawn by the second arc, whose flags run straight
  // into "-16"; (30, 10) is 20 units from the centre, outside the radius of 8.
  const WrittenAsDrawnCase cases[] = {
      // Icon themes colour their symbols from the color property.
      {"currentColor",
       R"svg(<g color="#00ff00"><rect width="40" height="20" fill="currentColor"/></g>)svg",
       20,
       10,
       {0, 255, 0, 255}},
      {"packed arc flags", packed_arc_disc, 10, 4, {0, 0, 255, 255}},
      {"packed arc flags, outside the disc", packed_arc_disc, 30, 10, {0, 0, 0, 0}},
      {"unitless bounding-box gradient, left end", box_gradient, 10, 10, {249, 0, 6, 255}},
      {"unitless bounding-box gradient, right end", box_gradient, 29, 10, {6, 0, 249, 255}},
      // Figma writes <defs> after the shapes that use them.
      {"gradient defined after its use",
       R"svg(<rect width="40" height="20" fill="url(#late)"/>)svg"
       R"svg(<defs><linearGradient id="late">)svg"
       R"svg(<stop offset="0" stop-color="#ff00ff"/>)svg"
       R"svg(<stop offset="1" stop-color="#ff00ff"/>)svg"
       R"svg(</linearGradient></defs>)svg",
       20,
       10,
       {255, 0, 255, 255}},
  };
  TempDir dir;
  for (const WrittenAsDrawnCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = rasterize(dir.write(
        "written.svg",
        std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)") + c.body +
            "</svg>"));
    ASSERT_FALSE(outcome.error) << *outcome.error;
    ASSERT_EQ(outcome.frames.size(), 1u);
    const testing::Rgba got = pixel_at(outcome.frames[0], c.x, c.y);
    // A tolerance of 4 absorbs rounding yet still tells the gradient's ends from its pure stop
    // colours: 255 is 6 away from the expected 249.
    EXPECT_NEAR(got.r, c.expected.r, 4);
    EXPECT_NEAR(got.g, c.expected.g, 4);
    EXPECT_NEAR(got.b, c.expected.b, 4);
    EXPECT_NEAR(got.a, c.expected.a, 4);
  }
}

TEST(RasterizeSvg, NothingOutsideTheFileIsLoaded) {
  TempDir dir;
  // A valid document that really exists beside the referring one, so an empty result cannot be
  // blamed on a missing target.
  const auto red =
      dir.write("red.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                           R"(<rect width="8" height="8" fill="red"/></svg>)");
  const std::string head =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
      R"(width="8" height="8">)";
  // Tries an absolute file URL and a relative name. Each image would cover the whole canvas, so
  // one transparent pixel in the middle shows that neither was drawn. The document itself must
  // still render.
  const auto outer = rasterize(dir.write(
      "outer.svg", head + "<image width=\"8\" height=\"8\" xlink:href=\"file://" + red.string() +
                       "\"/><image width=\"8\" height=\"8\" xlink:href=\"red.svg\"/></svg>"));
  ASSERT_EQ(outer.frames.size(), 1u);
  EXPECT_EQ(pixel_at(outer.frames[0], 4, 4).a, 0);

  // Data inside the file itself is used: a red PNG of one pixel and a red SVG document.
  struct Embedded {
    const char* what;
    const char* url;
  };
  const Embedded embedded[] = {
      {"PNG",
       "data:image/png;base64,"
       "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/"
       "pLvAAAAAElFTkSuQmCC"},
      {"SVG",
       "data:image/svg+xml;base64,"
       "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSI4IiBoZWlnaHQ9Ijgi"
       "PjxyZWN0IHdpZHRoPSI4IiBoZWlnaHQ9IjgiIGZpbGw9InJlZCIvPjwvc3ZnPg=="},
  };
  // This is also the control for the check above: <image> elements do get drawn, so the
  // transparent result there is not due to images being unsupported.
  for (const Embedded& e : embedded) {
    SCOPED_TRACE(e.what);
    const auto inline_image =
        rasterize(dir.write("inline.svg", head + "<image width=\"8\" height=\"8\" xlink:href=\"" +
                                              e.url + "\"/></svg>"));
    ASSERT_EQ(inline_image.frames.size(), 1u);
    const auto inside = pixel_at(inline_image.frames[0], 4, 4);
    EXPECT_EQ(inside.r, 255);
    EXPECT_EQ(inside.a, 255);
  }
}

TEST(RasterizeSvg, MaxTextureSideZeroGivesOnePixel) {
  TempDir dir;
  // The last argument limits the raster's side. Zero still yields a 1 x 1 image instead of an
  // empty one or an error, and the source size stays at 100.
  const auto outcome = rasterize(dir.write("square.svg", SQUARE_100), 1.0f, 0);
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].width, 1u);
  EXPECT_EQ(outcome.frames[0].height, 1u);
  EXPECT_EQ(outcome.frames[0].source_width, 100u);
}

TEST(RasterizeSvg, BudgetBoundsAZoomedRender) {
  TempDir dir;
  const auto outcome = rasterize(
      dir.write("big.svg",
                R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"/>)"),
      8.0f);
  ASSERT_EQ(outcome.frames.size(), 1u);
  // Scale 8 asks for 8000 x 8000, or 64 million pixels. The raster is reduced to 2897 a side,
  // 8392609 pixels, an effective scale of about 2.9; both sides shrink alike and no error is
  // reported.
  EXPECT_EQ(outcome.frames[0].width, 2897u);
  EXPECT_EQ(outcome.frames[0].height, 2897u);
}

}  // namespace
}  // namespace orvane::decode
