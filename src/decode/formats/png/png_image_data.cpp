#include "decode/formats/png/png_image_data.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::decode {
namespace {

constexpr uint32_t LONGEST_CHUNK = 0x7FFFFFFFu;  // PNG, 5.3: a length is at most 2^31 - 1
constexpr size_t CHUNK_OVERHEAD = 12;            // length, type, CRC-32

uint32_t big_endian_32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// The CRC-32 over the chunk's type and data equals the one stored after them.
bool chunk_crc_right(const uint8_t* chunk, uint32_t length) {
  const uint32_t crc = libdeflate_crc32(0, chunk + 4, size_t{length} + 4);
  return crc == big_endian_32(chunk + 8 + length);
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

int paeth_predictor(int a, int b, int c) {
  const int to_a = b - c;  // p - a, with p = a + b - c
  const int to_b = a - c;  // p - b
  const int pa = std::abs(to_a);
  const int pb = std::abs(to_b);
  const int pc = std::abs(to_a + to_b);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

void unfilter_scalar(uint8_t filter, const uint8_t* in, const uint8_t* up, uint8_t* out,
                     size_t length, size_t bpp) {
  switch (filter) {
    case 1:  // Sub
      for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
      break;
    case 3:  // Average
      for (size_t i = 0; i < length; ++i) {
        const unsigned left = i >= bpp ? out[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(in[i] + ((left + up[i]) >> 1));
      }
      break;
    case 4:  // Paeth
      for (size_t i = 0; i < bpp && i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + up[i]);  // a and c are 0: the predictor is b
      for (size_t i = bpp; i < length; ++i)
        out[i] = static_cast<uint8_t>(in[i] + paeth_predictor(out[i - bpp], up[i], up[i - bpp]));
      break;
    default:
      break;
  }
}

#if defined(__SSE2__)
uint32_t load_32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

__m128i widen(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load_32(p))), _mm_setzero_si128());
}

__m128i abs_16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The five filters of RGB (3) or RGBA (4) rows reversed straight into RGBA8 rows, one pixel
// at a time (each depends on the one before it): previous is the RGBA8 row above, and RGB pixels
// get an opaque alpha. Every load and store moves 4 bytes: with 3-byte pixels the fourth lane is
// the next pixel's first byte, whose result is replaced by the alpha. Sub, Up and Average work on
// bytes, Paeth on 16-bit lanes.
void unfilter_sse2_to_rgba(uint8_t filter, const uint8_t* in, const uint8_t* up, uint8_t* out,
                           uint32_t width, size_t bpp) {
  const __m128i opaque = _mm_cvtsi32_si128(bpp == 3 ? static_cast<int>(0xFF000000u) : 0);
  const __m128i one = _mm_set1_epi8(1);
  const auto narrow_load = [](const uint8_t* p) {
    return _mm_cvtsi32_si128(static_cast<int>(load_32(p)));
  };
  const auto store = [&](uint8_t* p, __m128i v) {
    const auto bits = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(v, opaque)));
    std::memcpy(p, &bits, 4);
  };
  __m128i a = _mm_setzero_si128();
  switch (filter) {
    case 0:
      for (uint32_t x = 0; x < width; ++x) store(out + size_t{x} * 4, narrow_load(in + x * bpp));
      break;
    case 1:
      for (uint32_t x = 0; x < width; ++x) {
        a = _mm_add_epi8(narrow_load(in + x * bpp), a);
        store(out + size_t{x} * 4, a);
      }
      break;
    case 2:
      for (uint32_t x = 0; x < width; ++x) {
        store(out + size_t{x} * 4,
              _mm_add_epi8(narrow_load(in + x * bpp), narrow_load(up + size_t{x} * 4)));
      }
      break;
    case 3:
      for (uint32_t x = 0; x < width; ++x) {
        // floor((a + b) / 2): the rounded-up average less the bit the sum dropped
        const __m128i b = narrow_load(up + size_t{x} * 4);
        const __m128i average =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(narrow_load(in + x * bpp), average);
        store(out + size_t{x} * 4, a);
      }
      break;
    default: {
      const __m128i low_byte = _mm_set1_epi16(0x00FF);
      __m128i wide_a = _mm_setzero_si128();
      __m128i c = _mm_setzero_si128();
      for (uint32_t x = 0; x < width; ++x) {
        const __m128i b = widen(up + size_t{x} * 4);
        const __m128i to_a = _mm_sub_epi16(b, c);
        const __m128i to_b = _mm_sub_epi16(wide_a, c);
        const __m128i pa = abs_16(to_a);
        const __m128i pb = abs_16(to_b);
        const __m128i pc = abs_16(_mm_add_epi16(to_a, to_b));
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i take_a = _mm_cmpeq_epi16(pa, least);
        const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, least));
        const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
        const __m128i predictor =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, wide_a), _mm_and_si128(take_b, b)),
                         _mm_and_si128(take_c, c));
        wide_a = _mm_and_si128(_mm_add_epi16(widen(in + x * bpp), predictor), low_byte);
        store(out + size_t{x} * 4, _mm_packus_epi16(wide_a, wide_a));
        c = b;
      }
      break;
    }
  }
}
#endif

}  // namespace

std::optional<std::span<const uint8_t>> join_image_data(std::span<uint8_t> file) {
  size_t at = 8;  // past the signature
  size_t joined_start = 0;
  size_t joined_end = 0;
  bool in_image_data = false;
  const size_t size = file.size();
  while (true) {
    if (in_image_data && at == size) break;  // IEND missing: the image data is complete or not
    if (at > size || size - at < CHUNK_OVERHEAD) return std::nullopt;
    uint8_t* chunk = file.data() + at;
    const uint32_t length = big_endian_32(chunk);
    if (length > LONGEST_CHUNK || size - at - CHUNK_OVERHEAD < length) return std::nullopt;
    const bool idat = std::memcmp(chunk + 4, "IDAT", 4) == 0;
    if (idat) {
      if (!chunk_crc_right(chunk, length)) return std::nullopt;
      if (!in_image_data) {
        in_image_data = true;
        joined_start = joined_end = at + 8;
      }
      if (joined_end != at + 8) std::memmove(file.data() + joined_end, chunk + 8, length);
      joined_end += length;
    } else if (in_image_data) {
      if (std::memcmp(chunk + 4, "IEND", 4) != 0 || length != 0 || !chunk_crc_right(chunk, 0))
        return std::nullopt;
      break;
    }
    at += CHUNK_OVERHEAD + length;
  }
  return std::span<const uint8_t>(file.data() + joined_start, joined_end - joined_start);
}

bool inflate_image_data(std::span<const uint8_t> data, std::span<uint8_t> raw) {
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  size_t used = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      decompressor.get(), data.data(), data.size(), raw.data(), raw.size(), &used, nullptr);
  return result == LIBDEFLATE_SUCCESS && used == data.size();
}

bool unfilter_row(uint8_t filter, const uint8_t* filtered, const uint8_t* previous, uint8_t* out,
                  size_t length, unsigned pixel_bytes) {
  switch (filter) {
    case 0:
      std::memcpy(out, filtered, length);
      return true;
    case 2:
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(filtered[i] + previous[i]);
      return true;
    case 1:
    case 3:
    case 4:
      unfilter_scalar(filter, filtered, previous, out, length, pixel_bytes);
      return true;
    default:
      return false;
  }
}

bool unfilter_row_to_rgba(uint8_t filter, const uint8_t* filtered, const uint8_t* previous,
                          uint8_t* out, uint32_t width, unsigned channels, uint8_t* scratch) {
  if (filter > 4) return false;
#if defined(__SSE2__)
  (void)scratch;
  unfilter_sse2_to_rgba(filter, filtered, previous, out, width, channels);
#else
  // The row above is RGBA8: its samples are taken back into the row's own layout first.
  uint8_t* above = scratch;
  uint8_t* row = scratch + size_t{width} * channels + 4;
  for (uint32_t x = 0; x < width; ++x)
    std::memcpy(above + size_t{x} * channels, previous + size_t{x} * 4, channels);
  unfilter_row(filter, filtered, above, row, size_t{width} * channels, channels);
  for (uint32_t x = 0; x < width; ++x) {
    std::memcpy(out + size_t{x} * 4, row + size_t{x} * channels, channels);
    if (channels == 3) out[size_t{x} * 4 + 3] = 0xFF;
  }
#endif
  return true;
}

}  // namespace orvane::decode
