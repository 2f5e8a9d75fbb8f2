// Access to data linked in with orvane_embed() (cmake/embed.cmake).
#pragma once

#include <cstdint>
#include <span>

// Turns a pair of linker symbols into a span. The length is the distance between the two
// addresses, and the span borrows bytes that last as long as the program.
#define ORVANE_DECLARE_EMBEDDED(symbol)                                          \
  extern "C" const uint8_t symbol##_begin[];                                     \
  extern "C" const uint8_t symbol##_end[];                                       \
  inline std::span<const uint8_t> symbol() {                                     \
    return {symbol##_begin, static_cast<size_t>(symbol##_end - symbol##_begin)}; \
  }
