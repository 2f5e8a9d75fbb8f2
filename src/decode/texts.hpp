// Every text the decoding layer writes itself, each by its name. The libraries' own texts
// (libjpeg's message table, spng_strerror, libwebp's status names, libtiff's handler texts,
// GifErrorString, librsvg's messages) are passed on as they come and are not here. Texts that
// take a number are given as the parts around it.
#pragma once

namespace orvane {

// A path that names a named pipe, a device or a socket.
inline constexpr const char* TEXT_NOT_A_REGULAR_FILE = "不是普通文件，无法读取";

}  // namespace orvane

namespace orvane::decode {

// Every path.
inline constexpr const char* TEXT_UNKNOWN_FORMAT = "The image format could not be determined";
inline constexpr const char* TEXT_SIZE_LIMIT = "Image size exceeds limit";
inline constexpr const char* TEXT_MEMORY_LIMIT = "Memory limit exceeded";
inline constexpr const char* TEXT_SHORT_READ = "failed to fill whole buffer";
inline constexpr const char* TEXT_NOT_SUPPORTED = " is not supported";
// What a reading path fails with when it stopped for a cancelled load. Never shown: the path's
// entry point ends a cancelled load without a text.
inline constexpr const char* TEXT_LOAD_CANCELLED = "load cancelled";

// GIF: the block reader's and the composition's.
inline constexpr const char* TEXT_GIF_EOF = "unexpected end of file";
inline constexpr const char* TEXT_GIF_NO_COLOR_TABLE = "no color table available for current frame";
inline constexpr const char* TEXT_GIF_BLOCK_LIMIT = "memory limit reached";
inline constexpr const char* TEXT_GIF_FORMAT_ERROR = "Format error decoding GIF: ";
inline constexpr const char* TEXT_GIF_LZW_CODE_SIZE = "invalid LZW minimum code size";
inline constexpr const char* TEXT_GIF_UNKNOWN_ERROR = "unknown error";
inline constexpr const char* TEXT_GIF_NO_FRAME = "GIF 没有可显示的帧";
inline constexpr const char* TEXT_GIF_COLOUR_INDEX = "colour index outside the colour table";

// ICO: the file, the icon directory and the entry's payload.
inline constexpr const char* TEXT_ICO_FILE_TOO_LARGE = "ICO 文件过大";
inline constexpr const char* TEXT_ICO_BAD_HEADER = "ICO 文件头无效";
inline constexpr const char* TEXT_ICO_BAD_DIRECTORY = "ICO 目录损坏";
inline constexpr const char* TEXT_ICO_NO_IMAGES = "ICO 没有图像";
inline constexpr const char* TEXT_ICO_BAD_IMAGE = "ICO 图像损坏";
inline constexpr const char* TEXT_ICO_TOO_MANY_PLANES =
    "ICO image entry has too many color planes or too large hotspot value";
inline constexpr const char* TEXT_ICO_TOO_MANY_BITS =
    "ICO image entry has too many bits per pixel or too large hotspot value";
inline constexpr const char* TEXT_ICO_PNG_TOO_SHORT =
    "Entry specified a length that is shorter than PNG header!";
inline constexpr const char* TEXT_ICO_SIZE_MISMATCH =
    "ICO image data size did not match expected size";
// "Entry WxH and PNG WxH dimensions do not match!"
inline constexpr const char* TEXT_ICO_PNG_SIZE_ENTRY = "Entry ";
inline constexpr const char* TEXT_ICO_PNG_SIZE_PNG = " and PNG ";
inline constexpr const char* TEXT_ICO_PNG_SIZE_END = " dimensions do not match!";

// BMP and the DIBs of icons.
inline constexpr const char* TEXT_BMP_NOT_BMP = "Not a BMP file";
inline constexpr const char* TEXT_BMP_HEADER_SIZE = "Unsupported BMP header size ";
inline constexpr const char* TEXT_BMP_PLANES = "BMP planes count is not 1";
inline constexpr const char* TEXT_BMP_BIT_DEPTH = "Unsupported BMP bit depth ";
inline constexpr const char* TEXT_BMP_WIDTH = "BMP width is zero or negative";
inline constexpr const char* TEXT_BMP_HEIGHT = "BMP height is zero";
inline constexpr const char* TEXT_BMP_HUFFMAN = "BMP Huffman 1D compression is not supported";
inline constexpr const char* TEXT_BMP_EMBEDDED_JPEG =
    "BMP with embedded JPEG data is not supported";
inline constexpr const char* TEXT_BMP_EMBEDDED_PNG = "BMP with embedded PNG data is not supported";
// "Unsupported BMP compression C at B bits per pixel"
inline constexpr const char* TEXT_BMP_COMPRESSION = "Unsupported BMP compression ";
inline constexpr const char* TEXT_BMP_COMPRESSION_AT = " at ";
inline constexpr const char* TEXT_BMP_COMPRESSION_BITS = " bits per pixel";
inline constexpr const char* TEXT_BMP_TOP_DOWN_RLE = "Top-down BMP cannot be RLE compressed";
inline constexpr const char* TEXT_BMP_MASK = "BMP colour mask is not contiguous";
inline constexpr const char* TEXT_BMP_PALETTE = "BMP palette size is invalid";
inline constexpr const char* TEXT_BMP_RLE_OVERRUN =
    "BMP RLE data runs past the edge of the picture";
inline constexpr const char* TEXT_BMP_PNG_SIZE =
    "BMP embedded PNG size does not match the BMP header";

// JPEG: what our checks around libjpeg find.
// "JPEG file has more than N scans"
inline constexpr const char* TEXT_JPEG_SCANS = "JPEG file has more than ";
inline constexpr const char* TEXT_JPEG_SCANS_END = " scans";
inline constexpr const char* TEXT_JPEG_OUTPUT_LAYOUT = "unexpected JPEG output layout";
inline constexpr const char* TEXT_JPEG_NO_ROWS = "JPEG decoder returned no rows";

// TIFF: our texts for what libtiff leaves without one, and for what we do not read.
inline constexpr const char* TEXT_TIFF_NOT_TIFF = "Not a TIFF file";
inline constexpr const char* TEXT_TIFF_NOT_RGBA = "TIFF image cannot be converted to RGBA";
inline constexpr const char* TEXT_TIFF_READ = "Cannot read TIFF pixel data";
inline constexpr const char* TEXT_TIFF_JPEG_COLOUR = "Cannot set JPEG colour conversion";
inline constexpr const char* TEXT_TIFF_NO_COLOUR_MAP = "Palette TIFF without a colour map";
inline constexpr const char* TEXT_TIFF_BAD_LAYOUT = "Invalid TIFF strip or tile layout";
inline constexpr const char* TEXT_TIFF_LAYOUT = "Unsupported TIFF strip or tile layout";
inline constexpr const char* TEXT_TIFF_NO_SIZE = "TIFF image has no width or height";
inline constexpr const char* TEXT_TIFF_NO_PIXELS = "TIFF image has no pixels";
inline constexpr const char* TEXT_TIFF_STRIPS_NOT_SHARED = "TIFF strips cannot be shared here";
inline constexpr const char* TEXT_TIFF_LAB = "TIFF L*a*b* colours cannot be converted";
// "Palette TIFF with N-bit samples is not supported"
inline constexpr const char* TEXT_TIFF_PALETTE_BITS = "Palette TIFF with ";
inline constexpr const char* TEXT_TIFF_PALETTE_BITS_END = "-bit samples is not supported";
// "TIFF sample format N is not supported"
inline constexpr const char* TEXT_TIFF_SAMPLE_FORMAT = "TIFF sample format ";
// "TIFF with N-bit floating-point samples is not supported", or integer samples
inline constexpr const char* TEXT_TIFF_SAMPLES = "TIFF with ";
inline constexpr const char* TEXT_TIFF_SAMPLES_FLOAT =
    "-bit floating-point samples is not supported";
inline constexpr const char* TEXT_TIFF_SAMPLES_INTEGER = "-bit integer samples is not supported";
// "TIFF strip N holds less data than the picture needs", or tile
inline constexpr const char* TEXT_TIFF_SHORT_STRIP = "TIFF strip ";
inline constexpr const char* TEXT_TIFF_SHORT_TILE = "TIFF tile ";
inline constexpr const char* TEXT_TIFF_SHORT_BLOCK_END = " holds less data than the picture needs";

}  // namespace orvane::decode

// The SVG path's texts, shared by the decode thread's side and the helper program.
namespace orvane::decode::svg_text {

inline constexpr const char* FILE_TOO_LARGE = "SVG 文件过大";
inline constexpr const char* INVALID_PIXEL_SIZE = "SVG 尺寸无效";
inline constexpr const char* OVER_MEMORY_LIMIT = "SVG 超出内存限制";
inline constexpr const char* CANNOT_ALLOCATE = "无法分配 SVG 图像";
inline constexpr const char* RENDER_FAILED = "SVG 渲染失败";

// Failures of the guarded renderer process itself.
inline constexpr const char* RENDERER_CRASHED = "SVG 渲染器崩溃";
inline constexpr const char* RENDERER_TIMED_OUT = "SVG 渲染超时";
inline constexpr const char* RENDERER_BAD_OUTPUT = "SVG 渲染器输出无效";
inline constexpr const char* RENDERER_NOT_STARTED = "无法启动 SVG 渲染器";

// Parser texts.
inline constexpr const char* NOT_UTF8 = "provided data has not an UTF-8 encoding";
inline constexpr const char* BAD_GZIP = "provided data has a malformed GZip content";
inline constexpr const char* INVALID_SIZE = "SVG has an invalid size";
inline constexpr const char* TOO_MANY_ELEMENTS =
    "the maximum number of SVG elements has been reached";
inline constexpr const char* PARSE_FAILED_PREFIX = "SVG data parsing failed cause ";

}  // namespace orvane::decode::svg_text
