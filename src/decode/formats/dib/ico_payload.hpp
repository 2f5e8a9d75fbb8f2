// The icon decoder: decodes the one entry of an icon stream (as extract_best_icon rebuilds it),
// whose payload is either a PNG stream or a bitmap with its AND mask.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "decode/decoded_image.hpp"
#include "decode/raster_picture.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

// Allocation allowance of the icon decode on the ICO path.
inline constexpr uint64_t ICON_DECODE_ALLOWANCE = 536'870'912;

// Decodes a stream of header (00 00 01 00 01 00), one directory entry whose data offset is 22, and
// the entry's data. The picture must have the entry's width and height (a byte 0 meaning 256).
// The payload's colour description (PNG iCCP and the like, a V5 bitmap profile) goes into
// *colour when given.
Result<RgbaImage> decode_icon_stream(std::span<const uint8_t> stream, MemoryBudget& budget,
                                     ColourTag* colour = nullptr);

}  // namespace orvane::decode
