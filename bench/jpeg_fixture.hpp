// Writes benchmark pictures as baseline JPEG with libjpeg's defaults (4:2:0).
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace orvane::bench {

// row_at(y) gives row y's width * 3 RGB bytes (rows from the top, asked for in order; the
// pointer need hold only until the next call), so a picture need not be in memory whole;
// icc_profile, when not empty, is embedded as APP2 ICC_PROFILE segments.
template <typename RowAt>
void write_jpeg_rows(const std::filesystem::path& path, uint32_t width, uint32_t height,
                     RowAt row_at, int quality = 90, const std::vector<uint8_t>& icc_profile = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (!icc_profile.empty()) {
    jpeg_write_icc_profile(&info, icc_profile.data(), static_cast<unsigned>(icc_profile.size()));
  }
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(row_at(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

// rgb: width * height * 3 bytes, rows from the top.
inline void write_rgb_jpeg(const std::filesystem::path& path, uint32_t width, uint32_t height,
                           const std::vector<uint8_t>& rgb, int quality = 90,
                           const std::vector<uint8_t>& icc_profile = {}) {
  write_jpeg_rows(
      path, width, height,
      [&](uint32_t y) -> const uint8_t* { return rgb.data() + size_t{y} * width * 3; }, quality,
      icc_profile);
}

}  // namespace orvane::bench
