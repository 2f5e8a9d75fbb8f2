/*
 * Encodes RGBA pixels to PNG bytes in memory and, for tests that need a file, writes those bytes
 * to disk. The encoder reports failure by exception, which the file writer turns into false.
 */
#include "common/png_fixture.hpp"

#include <spng.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace orvane::test_support {

std::string encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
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
    // SPNG_FMT_PNG takes the pixels in the layout the header declares, so rgba must hold width *
    // height * 4 bytes: 16 for a 2 x 2 picture.
    error = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::string bytes;
  if (error == 0) {
    size_t size = 0;
    // The caller owns the returned buffer, which is why it is copied and then freed here.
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

bool write_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
               std::span<const uint8_t> rgba) {
  std::string bytes;
  try {
    // Encoding comes before the file is opened, so a refused picture leaves an existing file
    // untouched.
    bytes = encode_png(width, height, rgba);
  } catch (const std::runtime_error&) {
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace orvane::test_support
