// Fuzzes the whole raster path below the file opening: sniffing, each format decoder (the first
// byte picks the format suggested when no signature matches), orientation and the reduction to a
// small texture side. Checks the invariants of a delivered picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decode/format_table.hpp"
#include "decode/pixels/orientation.hpp"
#include "decode/raster.hpp"
#include "decode/raster_picture.hpp"
#include "decode/sizing.hpp"

using namespace orvane::decode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const Format* const SUGGESTED[] = {format_for_extension("jpg"),
                                            format_for_extension("png"),
                                            format_for_extension("webp"), nullptr};
  const Format* suggested = SUGGESTED[data[0] % 4];
  // fmemopen takes a non-const buffer even for reading; hand it a copy.
  std::vector<uint8_t> bytes(data + 1, data + size);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!file) return 0;
  auto format = recognise_format(file, suggested);
  if (format.ok()) {
    // GIF, TIFF, BMP and ICO content belongs to their own fuzz targets.
    const Format* f = *format;
    if (f == nullptr || f == SUGGESTED[0] || f == SUGGESTED[1] || f == SUGGESTED[2]) {
      auto picture = decode_raster_stream(file, f);
      if (picture.ok()) {
        RasterPicture& p = picture.value();
        if (p.image.width == 0 || p.image.height == 0 || p.image.width > MAX_IMAGE_SIDE ||
            p.image.height > MAX_IMAGE_SIDE ||
            p.image.pixels.size() != size_t{p.image.width} * p.image.height * 4 ||
            p.orientation < 1 || p.orientation > 8) {
          std::abort();
        }
        const uint32_t width = p.image.width, height = p.image.height;
        RgbaImage upright = apply_orientation(std::move(p.image), p.orientation);
        DecodedImage frame = fit_to_max_side(std::move(upright), 64);
        if (frame.width == 0 || frame.height == 0 || frame.width > 64 || frame.height > 64 ||
            frame.pixels.size() != size_t{frame.width} * frame.height * 4 ||
            frame.source_width * frame.source_height != uint64_t{width} * height) {
          std::abort();
        }
      } else if (picture.error().empty()) {
        std::abort();
      }
    }
  }
  std::fclose(file);
  return 0;
}
