// Helpers of the raster-path tests: the recording frame sink, a scratch folder, and fixture writers
// built on the real encoders (libspng, libjpeg-turbo, libwebp).
#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <spng.h>

#include "common/process_memory.hpp"
#include "common/temp_folder.hpp"
#include "decode/job.hpp"
#include "decode/raster.hpp"
#include "decode/recording_sink.hpp"

namespace orvane::decode::testing {

namespace fs = std::filesystem;

// What one path call produced: exactly one frame, or exactly one error text.
struct Outcome {
  std::optional<std::string> error;
  std::vector<DecodedImage> frames;
};

inline Outcome run_raster(const fs::path& path, uint64_t max_side = 16384) {
  RecordingSink sink;
  Outcome outcome;
  outcome.error = decode_raster(DecodeJob{path, 1.0f, max_side}, sink);
  outcome.frames = std::move(sink.frames);
  return outcome;
}

// A fresh folder under the system temp folder, removed with its content.
using ScratchDir = test_support::TempFolder;

inline std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A smooth, photo-like test pattern: gradients plus a few hard edges.
inline RgbaImage pattern_image(uint32_t width, uint32_t height, bool with_alpha = false) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + (size_t{y} * width + x) * 4;
      p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) != 0 ? 200 : 40);
      p[3] = with_alpha ? static_cast<uint8_t>((x + y) % 256) : uint8_t{255};
    }
  }
  return image;
}

// PNG via libspng. color_type/bit_depth describe `samples`, which are in PNG order (16-bit big
// endian as SPNG_FMT_PNG expects host order: we pass host-order 16-bit values).
struct PngOptions {
  uint32_t width = 1;
  uint32_t height = 1;
  uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  uint8_t bit_depth = 8;
  std::vector<uint8_t> samples;              // rows of the PNG's own format, no filter bytes
  std::optional<std::vector<uint8_t>> exif;  // eXIf payload
  std::optional<spng_trns> trns;             // tRNS: the transparent colour
};

inline std::vector<uint8_t> encode_png(const PngOptions& options) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = options.width;
  ihdr.height = options.height;
  ihdr.bit_depth = options.bit_depth;
  ihdr.color_type = options.color_type;
  spng_set_ihdr(ctx, &ihdr);
  std::vector<uint8_t> exif_copy;
  if (options.exif) {
    exif_copy = *options.exif;
    spng_exif exif{exif_copy.size(), reinterpret_cast<char*>(exif_copy.data())};
    EXPECT_EQ(spng_set_exif(ctx, &exif), 0);
  }
  if (options.trns) {
    spng_trns trns = *options.trns;
    EXPECT_EQ(spng_set_trns(ctx, &trns), 0);
  }
  const int rc = spng_encode_image(ctx, options.samples.data(), options.samples.size(),
                                   SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  EXPECT_EQ(rc, 0) << spng_strerror(rc);
  size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  std::vector<uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  spng_ctx_free(ctx);
  return bytes;
}

inline std::vector<uint8_t> encode_png_rgba(const RgbaImage& image,
                                            std::optional<std::vector<uint8_t>> exif = {}) {
  PngOptions options;
  options.width = image.width;
  options.height = image.height;
  options.samples = image.pixels;
  options.exif = std::move(exif);
  return encode_png(options);
}

// JPEG via libjpeg-turbo.
struct JpegOptions {
  int quality = 95;
  bool progressive = false;
  bool arithmetic = false;
  unsigned restart_interval = 0;
  int h_samp = 2, v_samp = 2;                // luma sampling factors (4:2:0 by default)
  J_COLOR_SPACE input = JCS_RGB;             // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  bool adobe_marker = true;                  // CMYK only: keep libjpeg's Adobe APP14 marker
  std::optional<std::vector<uint8_t>> exif;  // APP1 payload after "Exif\0\0"
  bool one_scan_per_component = false;       // sequential, non-interleaved: a scan per component
};

// components: 3 (RGB), 1 (grey) or 4 (CMYK) bytes a pixel, matching options.input.
inline std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& samples, uint32_t width,
                                        uint32_t height, const JpegOptions& options) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = width;
  info.image_height = height;
  info.input_components = options.input == JCS_GRAYSCALE ? 1 : options.input == JCS_CMYK ? 4 : 3;
  info.in_color_space = options.input;
  jpeg_set_defaults(&info);
  if (options.input == JCS_CMYK) {
    jpeg_set_colorspace(&info, JCS_CMYK);
    info.write_Adobe_marker = options.adobe_marker ? TRUE : FALSE;
  }
  jpeg_set_quality(&info, options.quality, TRUE);
  if (options.input == JCS_RGB) {
    info.comp_info[0].h_samp_factor = options.h_samp;
    info.comp_info[0].v_samp_factor = options.v_samp;
  }
  if (options.progressive) jpeg_simple_progression(&info);
  std::vector<jpeg_scan_info> scans;
  if (options.one_scan_per_component) {
    for (int c = 0; c < info.num_components; ++c) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      scan.Se = 63;
      scans.push_back(scan);
    }
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  }
  info.arith_code = options.arithmetic ? TRUE : FALSE;
  info.restart_interval = options.restart_interval;
  jpeg_start_compress(&info, TRUE);
  if (options.exif) {
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), options.exif->begin(), options.exif->end());
    jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  const size_t stride = size_t{width} * static_cast<size_t>(info.input_components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  jpeg_destroy_compress(&info);
  return bytes;
}

inline std::vector<uint8_t> rgb_of(const RgbaImage& image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(image.pixels.size() / 4 * 3);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               image.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return rgb;
}

// A minimal TIFF-structured EXIF block holding one Orientation entry.
inline std::vector<uint8_t> exif_with_orientation(uint16_t value, bool little_endian = true) {
  auto put16 = [&](std::vector<uint8_t>& out, uint16_t v) {
    if (little_endian) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
    }
  };
  auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
    if (little_endian) {
      put16(out, static_cast<uint16_t>(v));
      put16(out, static_cast<uint16_t>(v >> 16));
    } else {
      put16(out, static_cast<uint16_t>(v >> 16));
      put16(out, static_cast<uint16_t>(v));
    }
  };
  std::vector<uint8_t> out;
  out.push_back(little_endian ? 'I' : 'M');
  out.push_back(little_endian ? 'I' : 'M');
  put16(out, 42);
  put32(out, 8);
  put16(out, 1);       // one entry
  put16(out, 0x0112);  // Orientation
  put16(out, 3);       // SHORT
  put32(out, 1);
  put16(out, value);
  put16(out, 0);
  put32(out, 0);  // no next IFD
  return out;
}

// Largest per-channel difference between two RGBA buffers of equal size (256 if sizes differ).
inline int max_channel_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

#ifndef _WIN32
// In a forked child: caps the address space at what the process has now plus `headroom` bytes,
// so a decoder that tried to allocate a claimed picture fails visibly. Sanitizer builds reserve
// terabytes of address space up front, so there the cap is left off.
inline void cap_address_space_above_current(rlim_t headroom) {
#ifndef ORVANE_SANITIZED
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t cap =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)headroom;
#endif
}
#endif

// Ends a child process with the status. On Windows the child is the test program started again
// (gtest's death tests), which made a scratch folder of its own on the way there: removed here,
// as no destructor runs.
[[noreturn]] inline void end_child(int status, [[maybe_unused]] const ScratchDir& dir) {
#ifdef _WIN32
  std::error_code ignored;
  fs::remove_all(dir.path(), ignored);
#endif
  std::_Exit(status);
}

#ifdef _WIN32
// Added to a guarded child's exit status on Windows when its memory use could not be judged: the
// decode's outcome still is.
inline constexpr int UNCAPPED = 10;

// Exit status of a guarded child whose working set grew past the headroom.
inline constexpr int GREW = 3;

// In a child process: holds it to the commit charge it has now plus `headroom` bytes (a Job
// Object's memory limit, where Linux caps the address space), so a decoder that tried to
// allocate a claimed picture fails visibly. Where the system keeps no such limit (Wine), the peak
// working set is watched instead, which sees what was touched, if the system reports it.
class MemoryGuard {
 public:
  explicit MemoryGuard(size_t headroom) : headroom_(headroom) {
    capped_ = test_support::cap_commit_above_current(headroom);
    watched_ = !capped_ && test_support::peak_working_set_is_reported();
    before_ = test_support::peak_working_set();
  }
  // Added to the child's exit status: 0 when capped or within the headroom, GREW when the
  // working set grew past it, UNCAPPED when neither could be told.
  int verdict() const {
    if (capped_) return 0;
    if (!watched_) return UNCAPPED;
    return test_support::peak_working_set() - before_ > headroom_ ? GREW : 0;
  }

 private:
  size_t headroom_;
  bool capped_ = false;
  bool watched_ = false;
  uint64_t before_ = 0;
};
#endif

}  // namespace orvane::decode::testing
