// Colour fixtures made in the test: ICC profiles built with lcms2 from published primaries, an
// sRGB pattern converted into them, and writers that embed a profile in each format (libjpeg's
// jpeg_write_icc_profile, libspng's iCCP, libwebpmux's ICCP, libtiff's tag 34675, a BMP V5
// header written here).
#pragma once

#include <cstddef>
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first

#include <jpeglib.h>
#include <lcms2.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::decode::colour_testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class Space { AdobeRgb, DisplayP3, ProPhoto, Cmyk };

inline const char* name_of(Space space) {
  switch (space) {
    case Space::AdobeRgb:
      return "AdobeRGB";
    case Space::DisplayP3:
      return "DisplayP3";
    case Space::ProPhoto:
      return "ProPhoto";
    case Space::Cmyk:
      return "CMYK";
  }
  return "?";
}

// A CMYK press profile Debian ships (Ghostscript's default CMYK, a LUT-based output profile).
inline const fs::path CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes save_profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile, nullptr, &size)) throw std::runtime_error("profile size");
  Bytes bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) throw std::runtime_error("profile save");
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB matrix-shaper profile from white point, primaries and one curve for the three channels.
inline Bytes rgb_profile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return save_profile(profile);
}

inline cmsToneCurve* srgb_curve() {
  const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// Adobe RGB (1998), Display P3 and ProPhoto (ROMM RGB) from their published definitions; the
// CMYK profile from the file (empty when it is not installed).
inline Bytes profile_of(Space space) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyY d50{0.3457, 0.3585, 1.0};
  switch (space) {
    case Space::AdobeRgb:
      return rgb_profile(d65, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                         cmsBuildGamma(nullptr, 563.0 / 256.0));
    case Space::DisplayP3:
      return rgb_profile(d65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                         srgb_curve());
    case Space::ProPhoto:
      return rgb_profile(d50, {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}},
                         cmsBuildGamma(nullptr, 1.8));
    case Space::Cmyk:
      return fs::exists(CMYK_PROFILE) ? read_file(CMYK_PROFILE) : Bytes{};
  }
  return {};
}

inline Bytes srgb_profile_bytes() { return save_profile(cmsCreate_sRGBProfile()); }

inline Bytes grey_profile(double gamma) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(&d65, curve);
  cmsFreeToneCurve(curve);
  return save_profile(profile);
}

// Converts pixels with lcms2 (empty profile bytes: sRGB; "Lab": the D50 Lab space).
inline Bytes convert(const Bytes& from, cmsUInt32Number in_format, const Bytes& to,
                     cmsUInt32Number out_format, const void* pixels, size_t count,
                     size_t out_pixel_bytes, cmsUInt32Number intent = INTENT_PERCEPTUAL) {
  const auto open = [](const Bytes& bytes, cmsUInt32Number format) {
    if (T_COLORSPACE(format) == PT_Lab) return cmsCreateLab4Profile(nullptr);
    if (bytes.empty()) return cmsCreate_sRGBProfile();
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  };
  cmsHPROFILE source = open(from, in_format);
  cmsHPROFILE target = open(to, out_format);
  cmsHTRANSFORM transform = cmsCreateTransform(source, in_format, target, out_format, intent,
                                               cmsFLAGS_BLACKPOINTCOMPENSATION);
  cmsCloseProfile(source);
  cmsCloseProfile(target);
  if (transform == nullptr) throw std::runtime_error("no transform");
  Bytes out(count * out_pixel_bytes);
  cmsDoTransform(transform, pixels, out.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(transform);
  return out;
}

constexpr uint32_t WIDTH = 64;
constexpr uint32_t HEIGHT = 48;

// Smooth sRGB ramps over the whole cube plus a grey ramp in the last rows, opaque (RGB, 3 bytes
// a pixel).
inline Bytes srgb_pattern() {
  Bytes rgb(size_t{WIDTH} * HEIGHT * 3);
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      uint8_t* p = rgb.data() + (size_t{y} * WIDTH + x) * 3;
      if (y >= HEIGHT - 4) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 4 + 2);
        continue;
      }
      p[0] = static_cast<uint8_t>(x * 4 + 1);
      p[1] = static_cast<uint8_t>(y * 5 + 10);
      p[2] = static_cast<uint8_t>(255 - (x + y) * 2);
    }
  }
  return rgb;
}

inline Bytes rgb_to_rgba(const Bytes& rgb) {
  Bytes rgba(rgb.size() / 3 * 4);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    rgba[i * 4] = rgb[i * 3];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// ---- writers ----------------------------------------------------------------------------------

// One APP2 segment as ICC.1 annex B lays it out.
inline Bytes icc_segment(const Bytes& profile, size_t begin, size_t end, int sequence, int count) {
  Bytes segment{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  segment.push_back(static_cast<uint8_t>(sequence));
  segment.push_back(static_cast<uint8_t>(count));
  segment.insert(segment.end(), profile.begin() + static_cast<long>(begin),
                 profile.begin() + static_cast<long>(end));
  return segment;
}

// The size and encoding of a JPEG: by default the fixtures' WIDTH x HEIGHT at quality 100
// without chroma subsampling; `subsampled` keeps libjpeg's default 4:2:0.
struct JpegShape {
  uint32_t width = WIDTH;
  uint32_t height = HEIGHT;
  int quality = 100;
  bool subsampled = false;
};

// A baseline JPEG. components: 1 (grey samples), 3 (RGB) or 4 (CMYK samples, written inverted
// with an Adobe marker as Photoshop does). With `segments` the APP2 markers are written as given;
// otherwise the profile goes through jpeg_write_icc_profile.
inline Bytes encode_jpeg(const Bytes& samples, int components, const Bytes& profile,
                         const std::vector<Bytes>* segments = nullptr,
                         const JpegShape& shape = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = shape.width;
  info.image_height = shape.height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, shape.quality, TRUE);
  if (!shape.subsampled) {
    for (int i = 0; i < info.num_components; ++i) {
      info.comp_info[i].h_samp_factor = 1;
      info.comp_info[i].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&info, TRUE);
  if (segments != nullptr) {
    for (const Bytes& segment : *segments) {
      jpeg_write_marker(&info, JPEG_APP0 + 2, segment.data(),
                        static_cast<unsigned>(segment.size()));
    }
  } else if (!profile.empty()) {
    jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned>(profile.size()));
  }
  const size_t stride = size_t{shape.width} * static_cast<size_t>(components);
  Bytes row(stride);
  while (info.next_scanline < info.image_height) {
    std::memcpy(row.data(), samples.data() + info.next_scanline * stride, stride);
    if (components == 4) {
      for (auto& v : row) v = static_cast<uint8_t>(255 - v);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

struct PngColour {
  Bytes icc = {};
  std::optional<double> gamma = {};
  std::optional<spng_chrm> chrm = {};
  bool srgb = false;
};

// RGB PNG, 8-bit (3 bytes a pixel) or 16-bit (6 bytes, host byte order: libspng's SPNG_FMT_PNG);
// another colour type takes its own samples a pixel (grey with alpha: 2), Adam7 when asked.
inline Bytes encode_png_rgb(const Bytes& samples, int bit_depth, const PngColour& colour,
                            uint8_t colour_type = SPNG_COLOR_TYPE_TRUECOLOR,
                            bool interlaced = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = WIDTH;
  ihdr.height = HEIGHT;
  ihdr.bit_depth = static_cast<uint8_t>(bit_depth);
  ihdr.color_type = colour_type;
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &ihdr);
  // libspng keeps the pointer until the image is encoded.
  Bytes copy = colour.icc;
  if (!colour.icc.empty()) {
    spng_iccp iccp{};
    std::strcpy(iccp.profile_name, "test");
    iccp.profile = reinterpret_cast<char*>(copy.data());
    iccp.profile_len = copy.size();
    spng_set_iccp(ctx, &iccp);
  }
  if (colour.gamma) spng_set_gama(ctx, *colour.gamma);
  if (colour.chrm) {
    spng_chrm chrm = *colour.chrm;
    spng_set_chrm(ctx, &chrm);
  }
  if (colour.srgb) spng_set_srgb(ctx, 0);
  Bytes data = samples;
  int rc = spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  int error = 0;
  void* buffer = rc == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  if (buffer == nullptr) throw std::runtime_error("spng encode");
  Bytes bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  std::free(buffer);
  return bytes;
}

inline Bytes encode_webp(const Bytes& rgba, const Bytes& profile) {
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), WIDTH, HEIGHT, WIDTH * 4, &encoded);
  if (size == 0) throw std::runtime_error("webp encode");
  WebPMux* mux = WebPMuxNew();
  const WebPData image{encoded, size};
  WebPMuxSetImage(mux, &image, 1);
  if (!profile.empty()) {
    const WebPData icc{profile.data(), profile.size()};
    WebPMuxSetChunk(mux, "ICCP", &icc, 1);
  }
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(encoded);
  return bytes;
}

struct TiffLayout {
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bits = 8;
  uint16_t format = SAMPLEFORMAT_UINT;
};

// libtiff takes a wide name on Windows.
inline TIFF* open_tiff(const fs::path& path, const char* mode) {
#ifdef _WIN32
  return TIFFOpenW(path.c_str(), mode);
#else
  return TIFFOpen(path.c_str(), mode);
#endif
}

inline void write_tiff(const fs::path& path, const void* samples, const TiffLayout& layout,
                       const Bytes& profile) {
  TIFF* tif = open_tiff(path, "w");
  if (tif == nullptr) throw std::runtime_error("tiff open");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, WIDTH);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, HEIGHT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  if (layout.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (!profile.empty()) {
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  }
  const size_t stride = size_t{WIDTH} * layout.samples * layout.bits / 8;
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    TIFFWriteScanline(tif, const_cast<uint8_t*>(static_cast<const uint8_t*>(samples) + y * stride),
                      y, 0);
  }
  TIFFClose(tif);
}

// A top-down 24-bit BMP with a BITMAPV5HEADER; the profile (colour space 'MBED') follows the
// pixels, or with `linked` a file name ('LINK') stands in its place.
inline Bytes encode_bmp_v5(const Bytes& rgb, const Bytes& profile, uint32_t colour_space,
                           uint32_t profile_offset_shift = 0) {
  const uint32_t stride = (WIDTH * 3 + 3) & ~3u;
  const uint32_t pixel_bytes = stride * HEIGHT;
  const uint32_t pixels_at = 14 + 124;
  const uint32_t profile_at = pixels_at + pixel_bytes;
  Bytes out(profile_at + profile.size(), 0);
  const auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const auto put16 = [&out](size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  put32(10, pixels_at);
  put32(14, 124);
  put32(18, WIDTH);
  put32(22, static_cast<uint32_t>(-static_cast<int32_t>(HEIGHT)));
  put16(26, 1);
  put16(28, 24);
  put32(30, 0);  // BI_RGB
  put32(34, pixel_bytes);
  put32(14 + 56, colour_space);
  put32(14 + 108, 4);  // LCS_GM_IMAGES (perceptual)
  put32(14 + 112, profile_at - 14 + profile_offset_shift);
  put32(14 + 116, static_cast<uint32_t>(profile.size()));
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const uint8_t* p = rgb.data() + (size_t{y} * WIDTH + x) * 3;
      uint8_t* q = out.data() + pixels_at + y * stride + x * 3;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }
  std::copy(profile.begin(), profile.end(), out.begin() + profile_at);
  return out;
}

}  // namespace orvane::decode::colour_testing
