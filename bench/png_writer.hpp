// Writes benchmark pictures as 8-bit RGB PNG with libspng's default compression.
#pragma once

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::bench {

// rgb: width * height * 3 bytes, rows from the top. Throws std::runtime_error when the file
// cannot be written or libspng refuses.
inline void write_rgb_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
                          const std::vector<uint8_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_png_file(ctx, file);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  const int rc = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  spng_ctx_free(ctx);
  std::fclose(file);
  if (rc != 0) throw std::runtime_error("PNG encoding failed: " + std::string(spng_strerror(rc)));
}

}  // namespace orvane::bench
