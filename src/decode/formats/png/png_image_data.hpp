// The image data of a PNG file held whole in memory: the IDAT chunks joined (PNG, 10.1),
// inflated in one call by libdeflate and the row filters reversed (PNG, 9). The decoder uses these
// for the common kinds of picture; libspng reads every other file, and every file these refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

// Walks the chunks of a whole file from the first IDAT chunk and moves the data of the IDAT
// chunks in place so that it follows the first one's data without gaps; returns that joined
// data. The chunks before the image data are skipped unread (libspng reads them). Every IDAT
// chunk's CRC-32 must be right, and what follows the last one must be an IEND chunk with its
// right CRC-32, or the end of the file. Anything else (a chunk past the end, a wrong CRC-32, a
// chunk other than IEND after the image data, no IDAT chunk) gives nullopt; the file's bytes are
// then no longer meaningful past the first IDAT chunk.
std::optional<std::span<const uint8_t>> join_image_data(std::span<uint8_t> file);

// Inflates the zlib stream data into exactly raw.size() bytes, checking its Adler-32. False when
// the stream is damaged, inflates to more or fewer bytes, or does not use all of data.
bool inflate_image_data(std::span<const uint8_t> data, std::span<uint8_t> raw);

// Reverses one row's filter: filtered holds the row's bytes after its filter-type byte, previous
// the row above already reversed (zeros for the first row), and the row goes to out. pixel_bytes
// is the bytes per complete pixel (1 to 8). False when filter is not one of the five types.
bool unfilter_row(uint8_t filter, const uint8_t* filtered, const uint8_t* previous, uint8_t* out,
                  size_t length, unsigned pixel_bytes);

// The same for RGB (channels 3) or RGBA (4) rows, straight into RGBA8: previous is the RGBA8
// row above (zeros for the first row) and out the row's RGBA8 pixels; RGB pixels get an opaque
// alpha. filtered must have 4 bytes readable past its row (width * channels bytes). scratch has
// room for two rows of width * channels + 4 bytes (used where no SIMD path exists). out may lie
// over filtered as long as each pixel written is not past the next filtered pixel to read.
bool unfilter_row_to_rgba(uint8_t filter, const uint8_t* filtered, const uint8_t* previous,
                          uint8_t* out, uint32_t width, unsigned channels, uint8_t* scratch);

// The two readers behind decode_png_file, each alone (decode_png_file tries the first, then the
// second from the same start). The whole-file reader gives nullopt when it does not take the file
// (another kind of picture, a failed read, anything in the file it does not check as libspng
// would, damaged image data); it then has charged nothing to budget.
std::optional<RasterPicture> decode_png_whole_file(std::FILE* file, MemoryBudget& budget);
Result<RasterPicture> decode_png_file_with_libspng(std::FILE* file, MemoryBudget& budget);

}  // namespace orvane::decode
