// PNG (ISO/IEC 15948) through libspng: every colour type and bit depth, palettes, tRNS
// transparency and Adam7 interlacing, decoded to RGBA8 straight into the final buffer. The colour
// description (iCCP, which libspng inflates within the chunk limits; sRGB; gAMA and cHRM) is kept
// for the conversion to the display. 16-bit samples that need converting are converted from all
// their 16 bits, row by row; otherwise libspng scales them to 8 bits (the high byte).
// Orientation comes from the eXIf chunk. The common kinds of picture read from a file are read
// whole and their image data inflated by libdeflate (png_image_data.hpp); libspng reads the rest,
// and any file that path does not finish, from its start, so its texts are libspng's.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <spng.h>

#include "base/os_error.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/exif.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/formats/png/png_image_data.hpp"
#include "decode/pixels/page_feeder.hpp"
#include "decode/pixels/pixel_buffer.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/load_cancel.hpp"

namespace orvane::decode {
namespace {

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// zlib's Adler-32 of the inflated data is not checked: every chunk's CRC-32 already covers the
// compressed bytes, so a damaged file is still refused, and the sum costs about a twentieth of a
// large picture's decode.
Context new_context() { return Context(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32)); }

struct StreamState {
  std::FILE* file;
  int os_error;            // errno of a failed read, 0 otherwise
  bool cancelled = false;  // a read stopped because the load was cancelled
};

// libspng skips chunks it does not know in reads of 8 KiB, and a chunk can be 2 GiB long: every
// read looks at the load's cancel flag first.
int read_stream(spng_ctx*, void* user, void* destination, size_t length) {
  auto* state = static_cast<StreamState*>(user);
  errno = 0;
  const size_t got = read_unless_cancelled(state->file, destination, length);
  if (got == length) return 0;
  if (load_cancelled()) {
    state->cancelled = true;
    return SPNG_IO_ERROR;
  }
  if (std::ferror(state->file)) {
    state->os_error = errno != 0 ? errno : EIO;
    return SPNG_IO_ERROR;
  }
  return SPNG_IO_EOF;
}

std::string error_text(int code, const StreamState* stream) {
  if (code == SPNG_EUSER_WIDTH || code == SPNG_EUSER_HEIGHT) return TEXT_SIZE_LIMIT;
  if (code == SPNG_ECHUNK_LIMITS) return TEXT_MEMORY_LIMIT;
  if (stream && stream->cancelled) return TEXT_LOAD_CANCELLED;
  if (stream && stream->os_error != 0) return os_error_text(stream->os_error);
  return spng_strerror(code);
}

// One row of RGB8 into RGBA8 with opaque alpha. Each pixel is read as four bytes (the fourth is
// the next pixel's red, or the one byte of slack at the row's end) and its top byte set.
void expand_rgb_row(const uint8_t* rgb, uint8_t* rgba, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, rgb + size_t{x} * 3, 4);
    pixel = std::endian::native == std::endian::little ? (pixel | 0xFF000000u)
                                                       : ((pixel & 0xFFFFFF00u) | 0xFFu);
    std::memcpy(rgba + size_t{x} * 4, &pixel, 4);
  }
}

ColourTag colour_of(spng_ctx* context, MemoryBudget& budget);

// Pixels of 16-bit rows converted at a time: enough for the conversion threads to share.
constexpr size_t WIDE_BAND_PIXELS = size_t{1} << 20;

// Display RGBA8 rows from RGBA16 rows (host order): the colours through the converter, alpha
// rounded to 8 bits.
void convert_wide_rows(const RowConverter& converter, const uint8_t* wide, uint8_t* rgba,
                       uint32_t width, uint32_t lines) {
  const size_t wide_stride = size_t{width} * 8;
  const size_t stride = size_t{width} * 4;
  converter.convert(wide, wide_stride, rgba, stride, width, lines);
  for (size_t i = 0, n = size_t{width} * lines; i < n; ++i) {
    uint16_t alpha;
    std::memcpy(&alpha, wide + i * 8 + 6, 2);
    rgba[i * 4 + 3] = static_cast<uint8_t>((uint32_t{alpha} * 255 + 32767) / 65535);
  }
}

void set_limits(spng_ctx* context, const MemoryBudget& budget) {
  const uint64_t chunk_allowance = budget.limit() - budget.used();
  spng_set_image_limits(context, static_cast<uint32_t>(MAX_IMAGE_SIDE),
                        static_cast<uint32_t>(MAX_IMAGE_SIDE));
  spng_set_chunk_limits(context, static_cast<size_t>(chunk_allowance),
                        static_cast<size_t>(chunk_allowance));
}

// Shared by the file and memory readers: limits, header, size check, colour description (when
// `colour` is given), decode.
Result<RgbaImage> decode_context(spng_ctx* context, MemoryBudget& budget, const StreamState* stream,
                                 ColourTag* colour) {
  set_limits(context, budget);
  spng_ihdr header{};
  if (int code = spng_get_ihdr(context, &header); code != 0)
    return make_error(error_text(code, stream));
  if (!within_side_limit(header.width, header.height)) return make_error(TEXT_SIZE_LIMIT);

  // libspng keeps a few rows of the source format while it decodes (two scanlines plus a row of
  // its output); charge them.
  const uint64_t row_bytes = (uint64_t{header.width} * 8 * header.bit_depth + 7) / 8 + 1;
  if (!budget.reserve(3 * row_bytes + uint64_t{header.width} * 8))
    return make_error(TEXT_MEMORY_LIMIT);
  // The chunks before the image data describe its colours (PNG, 5.6). Reading them is where a
  // damaged chunk among them is first noticed: its text is the decode's.
  if (colour != nullptr) {
    spng_iccp iccp{};
    if (int code = spng_get_iccp(context, &iccp); code != 0 && code != SPNG_ECHUNKAVAIL) {
      return make_error(error_text(code, stream));
    }
    *colour = colour_of(context, budget);
  }
  std::unique_ptr<RowConverter> wide;
  if (colour != nullptr && header.bit_depth == 16) wide = RowConverter::make_for_rgba16(*colour);
  if (wide) colour->converted = true;

  size_t size = 0;
  if (int code = spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size); code != 0) {
    return make_error(error_text(code, stream));
  }
  RgbaImage image;
  image.width = header.width;
  image.height = header.height;
  if (header.interlace_method != SPNG_INTERLACE_NONE && wide) {
    // Every pass spans the whole picture: the 16-bit picture is decoded whole, then converted.
    size_t wide_size = 0;
    if (int code = spng_decoded_image_size(context, SPNG_FMT_RGBA16, &wide_size); code != 0) {
      return make_error(error_text(code, stream));
    }
    if (!budget.reserve(wide_size)) return make_error(TEXT_MEMORY_LIMIT);
    std::vector<uint8_t> samples(wide_size);
    if (int code = spng_decode_image(context, samples.data(), wide_size, SPNG_FMT_RGBA16,
                                     SPNG_DECODE_TRNS);
        code != 0) {
      return make_error(error_text(code, stream));
    }
    image.pixels = allocate_pixels(size);
    convert_wide_rows(*wide, samples.data(), image.pixels.data(), header.width, header.height);
  } else if (header.interlace_method != SPNG_INTERLACE_NONE) {
    // Every pass spans the whole picture.
    image.pixels = allocate_pixels(size);
    if (int code =
            spng_decode_image(context, image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        code != 0) {
      return make_error(error_text(code, stream));
    }
  } else {
    // Row by row into a buffer that grows with the rows decoded: image data that ends early has
    // touched only the rows it held.
    // An 8-bit RGB picture without a transparent colour comes out of libspng fastest as RGB; its
    // rows are widened to RGBA here. Any other kind is converted by libspng.
    spng_trns trns{};
    const bool opaque_rgb8 = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR &&
                             header.bit_depth == 8 &&
                             spng_get_trns(context, &trns) == SPNG_ECHUNKAVAIL;
    const int format = opaque_rgb8 ? SPNG_FMT_RGB8 : wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    if (int code = spng_decode_image(context, nullptr, 0, format,
                                     SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        code != 0) {
      return make_error(error_text(code, stream));
    }
    constexpr size_t BAND_ROWS = 16;
    const size_t stride = size / header.height;
    image.pixels = reserve_pixels(size);
    PageFeeder feeder(image.pixels);
    std::vector<uint8_t> rgb_row;
    if (opaque_rgb8) rgb_row.resize(size_t{header.width} * 3 + 1);
    // 16-bit rows are gathered in bands of about WIDE_BAND_PIXELS, each converted (on several
    // threads) once it is full.
    std::vector<uint8_t> wide_band;
    size_t band_rows = 0;
    size_t band_first = 0;
    size_t band_filled = 0;
    if (wide) {
      band_rows = std::clamp<size_t>(WIDE_BAND_PIXELS / header.width, 1, header.height);
      if (!budget.reserve(uint64_t{header.width} * 8 * band_rows))
        return make_error(TEXT_MEMORY_LIMIT);
      wide_band.resize(size_t{header.width} * 8 * band_rows);
    }
    const auto convert_band = [&] {
      convert_wide_rows(*wide, wide_band.data(), image.pixels.data() + band_first * stride,
                        header.width, static_cast<uint32_t>(band_filled));
      band_first += band_filled;
      band_filled = 0;
    };
    int code = 0;
    do {
      spng_row_info row{};
      if (code = spng_get_row_info(context, &row); code != 0) break;
      const size_t start = size_t{row.row_num} * stride;
      if (start + stride > image.pixels.size()) {
        grow_pixels(image.pixels, std::min(size, start + BAND_ROWS * stride));
        feeder.reached(image.pixels.size());
      }
      if (opaque_rgb8) {
        code = spng_decode_row(context, rgb_row.data(), rgb_row.size() - 1);
        if (code == 0 || code == SPNG_EOI)
          expand_rgb_row(rgb_row.data(), image.pixels.data() + start, header.width);
      } else if (wide) {
        const size_t wide_stride = size_t{header.width} * 8;
        code = spng_decode_row(context, wide_band.data() + band_filled * wide_stride, wide_stride);
        if (code == 0 || code == SPNG_EOI) ++band_filled;
        if (band_filled == band_rows || (code == SPNG_EOI && band_filled > 0)) convert_band();
      } else {
        code = spng_decode_row(context, image.pixels.data() + start, stride);
      }
    } while (code == 0);
    if (code != SPNG_EOI) return make_error(error_text(code, stream));
  }
  // Read on to IEND: this checks the CRC of the last IDAT chunk (the image data may end before it)
  // and picks up an eXIf chunk placed after the image data. A file that ends right after complete
  // image data (IEND missing, as in some cut-off copies) is still shown.
  if (int code = spng_decode_chunks(context); code != 0 && code != SPNG_IO_EOF) {
    return make_error(error_text(code, stream));
  }
  return image;
}

// iCCP wins over sRGB, which wins over gAMA and cHRM (PNG, 11.3.3). Without enough allowance left
// for the profile bytes the picture is shown as sRGB.
ColourTag colour_of(spng_ctx* context, MemoryBudget& budget) {
  ColourTag tag;
  spng_ihdr header{};
  if (spng_get_ihdr(context, &header) == 0) {
    tag.grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE ||
               header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  }
  spng_iccp iccp{};
  if (spng_get_iccp(context, &iccp) == 0 && iccp.profile != nullptr && iccp.profile_len > 0) {
    if (iccp.profile_len <= MAX_ICC_PROFILE_SIZE && budget.reserve(iccp.profile_len)) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(iccp.profile);
      tag.icc.assign(bytes, bytes + iccp.profile_len);
    }
    return tag;
  }
  uint8_t intent = 0;
  if (spng_get_srgb(context, &intent) == 0) return tag;
  double gamma = 0.0;
  if (spng_get_gama(context, &gamma) == 0 && gamma > 0.0 && gamma < 100.0) tag.png_gamma = gamma;
  spng_chrm chrm{};
  if (spng_get_chrm(context, &chrm) == 0) {
    tag.png_chromaticities =
        Chromaticities{chrm.white_point_x, chrm.white_point_y, chrm.red_x,  chrm.red_y,
                       chrm.green_x,       chrm.green_y,       chrm.blue_x, chrm.blue_y};
  }
  return tag;
}

// One row of 8-bit grey, or grey and alpha, into RGBA8.
void expand_grey_row(const uint8_t* grey, uint8_t* rgba, uint32_t width, bool alpha) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t value = grey[alpha ? size_t{x} * 2 : x];
    rgba[size_t{x} * 4] = rgba[size_t{x} * 4 + 1] = rgba[size_t{x} * 4 + 2] = value;
    rgba[size_t{x} * 4 + 3] = alpha ? grey[size_t{x} * 2 + 1] : 0xFF;
  }
}

// The samples per pixel of the pictures the whole-file reader takes: 8 bits a sample, not
// interlaced, grey (1), grey and alpha (2), RGB (3) or RGBA (4); 0 for any other. head is the
// signature and the IHDR chunk (PNG, 11.2.2), as libspng will check them.
unsigned whole_file_channels(const uint8_t* head) {
  if (std::memcmp(head + 12, "IHDR", 4) != 0 || head[24] != 8 || head[28] != 0) return 0;
  switch (head[25]) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return 4;
    default:
      return 0;
  }
}

uint32_t read_big_endian_32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

}  // namespace

// The whole file in memory, its image data inflated by libdeflate in one call straight into the
// picture's buffer and its rows unfiltered and widened to RGBA8 in place: zlib's inflate was most
// of a large PNG's decode through libspng. libspng still reads the signature, the header and every
// chunk before the image data (their checks, limits and colour description are the same as on the
// stream); the image data's chunks and the IEND chunk are checked here. Layout of the buffer: the
// inflated rows sit at its end, and each RGBA8 row written from the start never reaches the
// inflated rows not yet read (a row of RGBA8 is no longer than its inflated row plus the distance
// between the two areas).
std::optional<RasterPicture> decode_png_whole_file(std::FILE* file, MemoryBudget& budget) {
  constexpr size_t HEAD = 8 + 8 + 13 + 4;  // signature and IHDR chunk
  constexpr size_t SLACK = 16;             // for the 4-byte loads of the last row's last pixel
  const off_t start = ftello(file);
  if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ftello(file);
  if (end < start || fseeko(file, start, SEEK_SET) != 0) return std::nullopt;
  const auto file_size = static_cast<uint64_t>(end - start);
  uint8_t head[HEAD];
  if (file_size < HEAD + 12 || std::fread(head, 1, HEAD, file) != HEAD) return std::nullopt;
  const unsigned channels = whole_file_channels(head);
  const uint32_t width = read_big_endian_32(head + 16);
  const uint32_t height = read_big_endian_32(head + 20);
  if (channels == 0 || width == 0 || height == 0 || !within_side_limit(width, height))
    return std::nullopt;
  const uint64_t stride = uint64_t{width} * channels;
  const uint64_t raw_size = uint64_t{height} * (stride + 1);
  const uint64_t out_size = uint64_t{width} * height * 4;
  // A file much longer than its image data could be holds something else (libspng skips what it
  // does not know in small reads); one that could not inflate to the rows is damaged.
  if (file_size > raw_size + raw_size / 16 + (uint64_t{4} << 20) || raw_size / 1032 > file_size)
    return std::nullopt;
  const uint64_t room = std::max(out_size, raw_size) + SLACK;
  MemoryBudget whole(budget.limit() - budget.used());
  if (!whole.reserve(file_size + (room - out_size) + 2 * (stride + 4))) return std::nullopt;

  RasterPicture picture;
  RgbaImage& image = picture.image;
  image.width = width;
  image.height = height;
  image.pixels = reserve_pixels(static_cast<size_t>(room));
  // Every page will be written: they are mapped on another thread while the file is read.
  PageFeeder feeder(image.pixels);
  feeder.whole();

  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[file_size]);
  if (!bytes || fseeko(file, start, SEEK_SET) != 0 ||
      read_unless_cancelled(file, bytes.get(), file_size) != file_size) {
    return std::nullopt;
  }
  {
    Context context = new_context();
    if (!context || spng_set_png_buffer(context.get(), bytes.get(), file_size) != 0)
      return std::nullopt;
    set_limits(context.get(), whole);
    spng_ihdr header{};
    spng_iccp iccp{};
    if (spng_get_ihdr(context.get(), &header) != 0 || header.width != width ||
        header.height != height) {
      return std::nullopt;
    }
    if (int code = spng_get_iccp(context.get(), &iccp); code != 0 && code != SPNG_ECHUNKAVAIL)
      return std::nullopt;
    picture.colour = colour_of(context.get(), whole);
    // A transparent colour is left to libspng.
    spng_trns trns{};
    if ((channels == 1 || channels == 3) &&
        spng_get_trns(context.get(), &trns) != SPNG_ECHUNKAVAIL) {
      return std::nullopt;
    }
    spng_exif exif{};
    if (spng_get_exif(context.get(), &exif) == 0 && exif.data) {
      picture.orientation = exif_orientation(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(exif.data), exif.length));
    }
  }
  const auto data = join_image_data(std::span<uint8_t>(bytes.get(), file_size));
  if (!data) return std::nullopt;
  uint8_t* pixels = grow_pixels(image.pixels, static_cast<size_t>(room));
  const std::span<uint8_t> raw(pixels + (room - SLACK - raw_size), static_cast<size_t>(raw_size));
  if (!inflate_image_data(*data, raw)) return std::nullopt;
  bytes.reset();

  // Two rows of the file's own layout (grey, or the RGB(A) rows where no SIMD path exists).
  std::vector<uint8_t> rows(2 * (static_cast<size_t>(stride) + 4));
  const size_t out_stride = size_t{width} * 4;
  if (channels >= 3) {
    // Unfiltered straight into the RGBA8 rows, each against the RGBA8 row above.
    const std::vector<uint8_t> zeros(out_stride + 4);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* filtered = raw.data() + y * (stride + 1);
      const uint8_t* above = y == 0 ? zeros.data() : pixels + (y - 1) * out_stride;
      if (!unfilter_row_to_rgba(filtered[0], filtered + 1, above, pixels + y * out_stride, width,
                                channels, rows.data()))
        return std::nullopt;
    }
  } else {
    uint8_t* previous = rows.data();  // the first row's is zeros
    uint8_t* current = rows.data() + stride + 4;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* filtered = raw.data() + y * (stride + 1);
      if (!unfilter_row(filtered[0], filtered + 1, previous, current, stride, channels))
        return std::nullopt;
      expand_grey_row(current, pixels + y * out_stride, width, channels == 2);
      std::swap(previous, current);
    }
  }
  image.pixels.resize(static_cast<size_t>(out_size));
  if (!budget.reserve(whole.used())) return std::nullopt;
  return picture;
}

Result<RasterPicture> decode_png_file(std::FILE* file, MemoryBudget& budget) {
  const off_t start = ftello(file);
  if (start >= 0) {
    if (auto picture = decode_png_whole_file(file, budget)) return std::move(*picture);
    if (fseeko(file, start, SEEK_SET) != 0)
      return make_error(os_error_text(errno != 0 ? errno : EIO));
  }
  return decode_png_file_with_libspng(file, budget);
}

Result<RasterPicture> decode_png_file_with_libspng(std::FILE* file, MemoryBudget& budget) {
  Context context = new_context();
  if (!context) return make_error(TEXT_MEMORY_LIMIT);
  StreamState stream{file, 0};
  if (int code = spng_set_png_stream(context.get(), read_stream, &stream); code != 0) {
    return make_error(error_text(code, &stream));
  }
  RasterPicture picture;
  auto image = decode_context(context.get(), budget, &stream, &picture.colour);
  if (!image) return std::move(image).take_error();
  picture.image = std::move(image).value();
  // eXIf may follow the image data; libspng has read it by the end of the decode.
  spng_exif exif{};
  if (spng_get_exif(context.get(), &exif) == 0 && exif.data) {
    picture.orientation = exif_orientation(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(exif.data), exif.length));
  }
  return picture;
}

Result<RgbaImage> decode_png_memory(std::span<const uint8_t> data, MemoryBudget& budget,
                                    ColourTag* colour) {
  Context context = new_context();
  if (!context) return make_error(TEXT_MEMORY_LIMIT);
  if (int code = spng_set_png_buffer(context.get(), data.data(), data.size()); code != 0) {
    return make_error(error_text(code, nullptr));
  }
  return decode_context(context.get(), budget, nullptr, colour);
}

}  // namespace orvane::decode
