// The raster path below the file opening, for callers that already hold a FILE (the fuzz target,
// tests that read from memory).
#pragma once

#include <cstdio>

#include "decode/colour/colour_transform.hpp"
#include "decode/raster_formats.hpp"

namespace orvane::decode {

// Sniffs the first bytes (position restored); falls back to the suggested format.
Result<RasterFormat> recognise_format(std::FILE* file, RasterFormat suggested);
// Decodes the file as the given format under a fresh DECODE_MEMORY_LIMIT budget; the colours are
// converted for the display (sRGB when none is given).
Result<RasterPicture> decode_raster_stream(std::FILE* file, RasterFormat format,
                                           const DisplayProfile& display = {});

}  // namespace orvane::decode
