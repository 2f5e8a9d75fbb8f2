#include "support_png.hpp"

#include <spng.h>

#include <cstdlib>
#include <stdexcept>

namespace orvane::browser::testing {

std::vector<uint8_t> pattern_pixels(uint32_t width, uint32_t height, uint8_t seed) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + seed);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;  // opaque: no alpha questions
  return pixels;
}

std::string encode_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) throw std::runtime_error("spng_ctx_new failed");
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int error = spng_set_ihdr(ctx, &ihdr);
  if (error == 0) {
    error = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::string bytes;
  if (error == 0) {
    size_t size = 0;
    void* buffer = spng_get_png_buffer(ctx, &size, &error);
    if (buffer != nullptr) {
      bytes.assign(static_cast<const char*>(buffer), size);
      std::free(buffer);
    }
  }
  spng_ctx_free(ctx);
  if (error != 0) throw std::runtime_error(spng_strerror(error));
  return bytes;
}

}  // namespace orvane::browser::testing
