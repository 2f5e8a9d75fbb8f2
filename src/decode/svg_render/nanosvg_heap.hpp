// nanosvg allocates with malloc and realloc and does not bound what a document makes it allocate
// (every path point, every flattened edge). Its implementation is compiled against these
// functions instead, which charge every block to one account with a fixed cap.
#pragma once

#include <cstddef>
#include <new>

namespace orvane::svg_render {

// nanosvg's allocations may hold this much at once (the raster itself is not counted).
inline constexpr size_t NANOSVG_HEAP_LIMIT = size_t{1} << 30;  // 1 GiB

// Thrown (through nanosvg's code, which is compiled as C++) when a block would pass the cap or
// the system refuses one. What nanosvg held at that point is not freed.
struct NanosvgOutOfMemory : std::bad_alloc {
  const char* what() const noexcept override { return "nanosvg heap limit reached"; }
};

// Bytes nanosvg holds now. Non-zero between documents only after NanosvgOutOfMemory left blocks
// behind, and then the helper should be replaced.
size_t nanosvg_heap_in_use();

}  // namespace orvane::svg_render
