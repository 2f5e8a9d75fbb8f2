// Allocation of large picture buffers. On Linux a buffer of several megabytes is marked for
// transparent huge pages before it is first touched: a 24-megapixel RGBA picture is otherwise
// about 23,000 page faults, a sizeable share of its decode time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::decode {

// A zero-filled buffer of the given size.
std::vector<uint8_t> allocate_pixels(size_t bytes);

}  // namespace orvane::decode
