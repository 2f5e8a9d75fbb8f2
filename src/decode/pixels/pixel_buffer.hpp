// Allocation of large picture buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::decode {

// A zero-filled buffer of the given size. Ordinary pages: transparent huge pages win in tight
// benchmark loops but fault in two to three times slower when allocations are seconds apart, as
// when a person steps through a folder.
std::vector<uint8_t> allocate_pixels(size_t bytes);

// An empty buffer with room for bytes: address space only, no page is touched. Decoders that fill
// a picture from the top row down grow it with grow_pixels as they reach each band of rows, so a
// file that claims a huge picture and then ends costs only the rows it really held.
std::vector<uint8_t> reserve_pixels(size_t bytes);

// Grows a buffer made by reserve_pixels to at least bytes (never beyond the room reserved, so the
// data never moves) and returns its start.
inline uint8_t* grow_pixels(std::vector<uint8_t>& pixels, size_t bytes) {
  if (pixels.size() < bytes) pixels.resize(bytes);
  return pixels.data();
}

}  // namespace orvane::decode
