// nanosvg's parser and rasteriser (header-only, from Debian's libsdl2-image source package),
// compiled once here with its allocations routed through the capped account of nanosvg_heap.hpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/svg_render/nanosvg_heap.hpp"

namespace orvane::svg_render {
namespace {

// Each block carries its size in front, rounded to keep the payload 16-byte aligned.
constexpr size_t HEADER = 16;
size_t in_use = 0;  // the helper renders one document at a time on one thread

void* capped_malloc(size_t size) {
  if (size > NANOSVG_HEAP_LIMIT - in_use) throw NanosvgOutOfMemory();
  auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
  if (block == nullptr) throw NanosvgOutOfMemory();
  std::memcpy(block, &size, sizeof size);
  in_use += size;
  return block + HEADER;
}

void capped_free(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - HEADER;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  in_use -= size;
  std::free(block);
}

void* capped_realloc(void* pointer, size_t size) {
  if (pointer == nullptr) return capped_malloc(size);
  auto* block = static_cast<unsigned char*>(pointer) - HEADER;
  size_t old_size;
  std::memcpy(&old_size, block, sizeof old_size);
  if (size > old_size && size - old_size > NANOSVG_HEAP_LIMIT - in_use) throw NanosvgOutOfMemory();
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
  if (grown == nullptr) throw NanosvgOutOfMemory();
  std::memcpy(grown, &size, sizeof size);
  in_use = in_use - old_size + size;
  return grown + HEADER;
}

}  // namespace

size_t nanosvg_heap_in_use() { return in_use; }

}  // namespace orvane::svg_render

// The C library headers nanosvg includes are all in already, so these names only reach its code.
#define malloc(size) orvane::svg_render::capped_malloc(size)
#define realloc(pointer, size) orvane::svg_render::capped_realloc(pointer, size)
#define free(pointer) orvane::svg_render::capped_free(pointer)

// The copy in SDL_image marks its qsort callback with SDL's calling-convention macro.
#ifndef SDLCALL
#define SDLCALL
#endif
#define NANOSVG_IMPLEMENTATION
#include <nanosvg.h>
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvgrast.h>
