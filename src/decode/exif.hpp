// The EXIF orientation reader (exif.cpp), shared by the JPEG, PNG, WebP and TIFF decoders.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::decode {

// EXIF orientation from a TIFF-structured EXIF block (starting at the byte-order mark "II"/"MM";
// a leading "Exif\0\0" is skipped). 1 when absent or unreadable.
uint16_t exif_orientation(std::span<const uint8_t> exif);

}  // namespace orvane::decode
