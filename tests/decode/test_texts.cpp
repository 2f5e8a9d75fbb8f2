// The decoding layer's texts, byte for byte (see common/named_texts.hpp): the texts of the
// conditions our own code detects, the SVG path's texts, and the parts of the texts that take a
// number.
#include <gtest/gtest.h>

#include <string_view>

#include "common/named_texts.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

// Pins the wording of the decoding layer's messages by pairing constants with literals written out
// a second time. The rows go from general texts through GIF, ICO, BMP, JPEG and TIFF to SVG, and
// the finished table is handed over in one call. Since the expected wording does not come from the
// constants, changing a message takes two edits, one at its definition and one here. A constant
// without a row is not compared by this test, so a new message needs its own row.
TEST(DecodeTexts, EachNamedTextHasItsExactWording) {
  // Spaces at the ends of the fragments matter, because a value goes between them: with 5 as the
  // number, "TIFF strip " and " holds less data than the picture needs" read "TIFF strip 5 holds
  // less data than the picture needs". Dropping a space would run the number into a word. Spelling
  // is pinned as it stands, with "color" in some rows and "colour" in others, so making it uniform
  // breaks the match. The Chinese literals depend on this source file's encoding, and saving it in
  // another one can change the expected bytes. The array takes its length from its rows, so adding
  // one needs no count.
  const test_support::NamedText table[] = {
      ORVANE_NAMED_TEXT(orvane::TEXT_NOT_A_REGULAR_FILE, "不是普通文件，无法读取"),
      ORVANE_NAMED_TEXT(TEXT_UNKNOWN_FORMAT, "The image format could not be determined"),
      ORVANE_NAMED_TEXT(TEXT_SIZE_LIMIT, "Image size exceeds limit"),
      ORVANE_NAMED_TEXT(TEXT_MEMORY_LIMIT, "Memory limit exceeded"),
      ORVANE_NAMED_TEXT(TEXT_SHORT_READ, "failed to fill whole buffer"),
      ORVANE_NAMED_TEXT(TEXT_NOT_SUPPORTED, " is not supported"),
      ORVANE_NAMED_TEXT(TEXT_LOAD_CANCELLED, "load cancelled"),
      ORVANE_NAMED_TEXT(TEXT_GIF_EOF, "unexpected end of file"),
      ORVANE_NAMED_TEXT(TEXT_GIF_NO_COLOR_TABLE, "no color table available for current frame"),
      ORVANE_NAMED_TEXT(TEXT_GIF_BLOCK_LIMIT, "memory limit reached"),
      ORVANE_NAMED_TEXT(TEXT_GIF_FORMAT_ERROR, "Format error decoding GIF: "),
      ORVANE_NAMED_TEXT(TEXT_GIF_LZW_CODE_SIZE, "invalid LZW minimum code size"),
      ORVANE_NAMED_TEXT(TEXT_GIF_UNKNOWN_ERROR, "unknown error"),
      ORVANE_NAMED_TEXT(TEXT_GIF_NO_FRAME, "GIF 没有可显示的帧"),
      ORVANE_NAMED_TEXT(TEXT_GIF_COLOUR_INDEX, "colour index outside the colour table"),
      ORVANE_NAMED_TEXT(TEXT_ICO_FILE_TOO_LARGE, "ICO 文件过大"),
      ORVANE_NAMED_TEXT(TEXT_ICO_BAD_HEADER, "ICO 文件头无效"),
      ORVANE_NAMED_TEXT(TEXT_ICO_BAD_DIRECTORY, "ICO 目录损坏"),
      ORVANE_NAMED_TEXT(TEXT_ICO_NO_IMAGES, "ICO 没有图像"),
      ORVANE_NAMED_TEXT(TEXT_ICO_BAD_IMAGE, "ICO 图像损坏"),
      ORVANE_NAMED_TEXT(TEXT_ICO_TOO_MANY_PLANES,
                        "ICO image entry has too many color planes or too large hotspot value"),
      ORVANE_NAMED_TEXT(TEXT_ICO_TOO_MANY_BITS,
                        "ICO image entry has too many bits per pixel or too large hotspot value"),
      ORVANE_NAMED_TEXT(TEXT_ICO_PNG_TOO_SHORT,
                        "Entry specified a length that is shorter than PNG header!"),
      ORVANE_NAMED_TEXT(TEXT_ICO_SIZE_MISMATCH, "ICO image data size did not match expected size"),
      ORVANE_NAMED_TEXT(TEXT_ICO_PNG_SIZE_ENTRY, "Entry "),
      ORVANE_NAMED_TEXT(TEXT_ICO_PNG_SIZE_PNG, " and PNG "),
      ORVANE_NAMED_TEXT(TEXT_ICO_PNG_SIZE_END, " dimensions do not match!"),
      ORVANE_NAMED_TEXT(TEXT_BMP_NOT_BMP, "Not a BMP file"),
      ORVANE_NAMED_TEXT(TEXT_BMP_HEADER_SIZE, "Unsupported BMP header size "),
      ORVANE_NAMED_TEXT(TEXT_BMP_PLANES, "BMP planes count is not 1"),
      ORVANE_NAMED_TEXT(TEXT_BMP_BIT_DEPTH, "Unsupported BMP bit depth "),
      ORVANE_NAMED_TEXT(TEXT_BMP_WIDTH, "BMP width is zero or negative"),
      ORVANE_NAMED_TEXT(TEXT_BMP_HEIGHT, "BMP height is zero"),
      ORVANE_NAMED_TEXT(TEXT_BMP_HUFFMAN, "BMP Huffman 1D compression is not supported"),
      ORVANE_NAMED_TEXT(TEXT_BMP_EMBEDDED_JPEG, "BMP with embedded JPEG data is not supported"),
      ORVANE_NAMED_TEXT(TEXT_BMP_EMBEDDED_PNG, "BMP with embedded PNG data is not supported"),
      ORVANE_NAMED_TEXT(TEXT_BMP_COMPRESSION, "Unsupported BMP compression "),
      ORVANE_NAMED_TEXT(TEXT_BMP_COMPRESSION_AT, " at "),
      ORVANE_NAMED_TEXT(TEXT_BMP_COMPRESSION_BITS, " bits per pixel"),
      ORVANE_NAMED_TEXT(TEXT_BMP_TOP_DOWN_RLE, "Top-down BMP cannot be RLE compressed"),
      ORVANE_NAMED_TEXT(TEXT_BMP_MASK, "BMP colour mask is not contiguous"),
      ORVANE_NAMED_TEXT(TEXT_BMP_PALETTE, "BMP palette size is invalid"),
      ORVANE_NAMED_TEXT(TEXT_BMP_RLE_OVERRUN, "BMP RLE data runs past the edge of the picture"),
      ORVANE_NAMED_TEXT(TEXT_BMP_PNG_SIZE, "BMP embedded PNG size does not match the BMP header"),
      ORVANE_NAMED_TEXT(TEXT_JPEG_SCANS, "JPEG file has more than "),
      ORVANE_NAMED_TEXT(TEXT_JPEG_SCANS_END, " scans"),
      ORVANE_NAMED_TEXT(TEXT_JPEG_OUTPUT_LAYOUT, "unexpected JPEG output layout"),
      ORVANE_NAMED_TEXT(TEXT_JPEG_NO_ROWS, "JPEG decoder returned no rows"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_NOT_TIFF, "Not a TIFF file"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_NOT_RGBA, "TIFF image cannot be converted to RGBA"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_READ, "Cannot read TIFF pixel data"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_JPEG_COLOUR, "Cannot set JPEG colour conversion"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_NO_COLOUR_MAP, "Palette TIFF without a colour map"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_BAD_LAYOUT, "Invalid TIFF strip or tile layout"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_LAYOUT, "Unsupported TIFF strip or tile layout"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_NO_SIZE, "TIFF image has no width or height"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_NO_PIXELS, "TIFF image has no pixels"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_STRIPS_NOT_SHARED, "TIFF strips cannot be shared here"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_LAB, "TIFF L*a*b* colours cannot be converted"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_PALETTE_BITS, "Palette TIFF with "),
      ORVANE_NAMED_TEXT(TEXT_TIFF_PALETTE_BITS_END, "-bit samples is not supported"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SAMPLE_FORMAT, "TIFF sample format "),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SAMPLES, "TIFF with "),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SAMPLES_FLOAT, "-bit floating-point samples is not supported"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SAMPLES_INTEGER, "-bit integer samples is not supported"),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SHORT_STRIP, "TIFF strip "),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SHORT_TILE, "TIFF tile "),
      ORVANE_NAMED_TEXT(TEXT_TIFF_SHORT_BLOCK_END, " holds less data than the picture needs"),
      ORVANE_NAMED_TEXT(svg_text::FILE_TOO_LARGE, "SVG 文件过大"),
      ORVANE_NAMED_TEXT(svg_text::INVALID_PIXEL_SIZE, "SVG 尺寸无效"),
      ORVANE_NAMED_TEXT(svg_text::OVER_MEMORY_LIMIT, "SVG 超出内存限制"),
      ORVANE_NAMED_TEXT(svg_text::CANNOT_ALLOCATE, "无法分配 SVG 图像"),
      ORVANE_NAMED_TEXT(svg_text::RENDER_FAILED, "SVG 渲染失败"),
      ORVANE_NAMED_TEXT(svg_text::RENDERER_CRASHED, "SVG 渲染器崩溃"),
      ORVANE_NAMED_TEXT(svg_text::RENDERER_TIMED_OUT, "SVG 渲染超时"),
      ORVANE_NAMED_TEXT(svg_text::RENDERER_BAD_OUTPUT, "SVG 渲染器输出无效"),
      ORVANE_NAMED_TEXT(svg_text::RENDERER_NOT_STARTED, "无法启动 SVG 渲染器"),
      ORVANE_NAMED_TEXT(svg_text::NOT_UTF8, "provided data has not an UTF-8 encoding"),
      ORVANE_NAMED_TEXT(svg_text::BAD_GZIP, "provided data has a malformed GZip content"),
      ORVANE_NAMED_TEXT(svg_text::INVALID_SIZE, "SVG has an invalid size"),
      ORVANE_NAMED_TEXT(svg_text::TOO_MANY_ELEMENTS,
                        "the maximum number of SVG elements has been reached"),
      ORVANE_NAMED_TEXT(svg_text::PARSE_FAILED_PREFIX, "SVG data parsing failed cause "),
  };
  // This comparison catches wording changes that tests using the constants cannot see. The
  // renderer process tests, for example, compare an outcome with svg_text::RENDERER_TIMED_OUT or
  // svg_text::RENDERER_CRASHED themselves, so they would still pass after either text was
  // reworded, as both sides would change together. Here the other side is a literal, so the same
  // edit shows as a difference. The call takes the whole table, so a row added above is covered
  // without touching this line.
  test_support::expect_exact_texts(table);
}

}  // namespace
}  // namespace orvane::decode
