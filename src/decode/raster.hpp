// The raster path (raster.cpp): its entry, and the steps below the file opening for callers that
// already hold a FILE (the fuzz target, tests that read from memory).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/format_table.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

// The raster path: one file, its format recognised from the content (the extension only when no
// signature matches), decoded under the size and memory limits, turned upright, reduced and
// delivered as one frame (after its display copies when the job asks for them).
std::optional<std::string> decode_raster(const DecodeJob& job, FrameSink& sink);

// Sniffs the first bytes (position restored); falls back to the suggested format (null: none).
Result<const Format*> recognise_format(std::FILE* file, const Format* suggested);
// Decodes the file as the given format under a fresh DECODE_MEMORY_LIMIT budget; the colours are
// converted for the display (sRGB when none is given). TEXT_UNKNOWN_FORMAT for no format, or one
// the raster path does not decode.
Result<RasterPicture> decode_raster_stream(std::FILE* file, const Format* format,
                                           const DisplayProfile& display = {});

}  // namespace orvane::decode
