// Fuzzes the EXIF orientation reader: any bytes give a value from 1 to 8.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "decode/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint16_t orientation =
      orvane::decode::exif_orientation(std::span<const uint8_t>(data, size));
  if (orientation < 1 || orientation > 8) std::abort();
  return 0;
}
