// Area-average resampling: every output pixel is the mean of the source area it covers, each
// source pixel weighted by the fraction of it that lies inside (a box filter with fractional edge
// weights). Separable: each source row is reduced horizontally once, then the reduced rows are
// summed vertically with their coverage weights. All buffers are allocated once per picture.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/joined_threads.hpp"
#include "decode/pixels/pixel_buffer.hpp"
#include "decode/pixels/resample.hpp"

namespace orvane::decode {
namespace {

// Coverage of the source samples by the output samples along one axis. Every output sample reads
// the same number of taps (the widest coverage), its weights padded with zeros, so the inner loops
// have a fixed length.
struct AxisWeights {
  uint32_t taps = 0;
  std::vector<uint32_t> first;  // first source index of each output sample
  std::vector<float> weights;   // taps weights per output sample
};

// For output index i the covered source interval is [i * scale, (i + 1) * scale) with
// scale = source / output. Weights are the overlaps divided by the covered length, so they sum to
// one.
AxisWeights build_axis(uint32_t source, uint32_t output) {
  AxisWeights axis;
  const double scale = static_cast<double>(source) / static_cast<double>(output);
  struct Cover {
    uint32_t first, last;  // last exclusive
    double start, end;
  };
  std::vector<Cover> covers(output);
  for (uint32_t i = 0; i < output; ++i) {
    const double start = i * scale;
    const double end = std::min(static_cast<double>(source), (i + 1) * scale);
    uint32_t first = std::min(static_cast<uint32_t>(std::floor(start)), source - 1);
    uint32_t last = std::clamp(static_cast<uint32_t>(std::ceil(end)), first + 1, source);
    covers[i] = {first, last, start, end};
    axis.taps = std::max(axis.taps, last - first);
  }
  axis.first.resize(output);
  axis.weights.assign(size_t{output} * axis.taps, 0.0f);
  for (uint32_t i = 0; i < output; ++i) {
    const Cover& c = covers[i];
    // Move the window left where it would run past the end; the extra taps get weight zero.
    const uint32_t first = std::min(c.first, source - axis.taps);
    axis.first[i] = first;
    double total = 0;
    for (uint32_t s = c.first; s < c.last; ++s) {
      total += std::max(0.0, std::min(c.end, s + 1.0) - std::max(c.start, static_cast<double>(s)));
    }
    for (uint32_t s = c.first; s < c.last; ++s) {
      const double overlap =
          std::max(0.0, std::min(c.end, s + 1.0) - std::max(c.start, static_cast<double>(s)));
      axis.weights[size_t{i} * axis.taps + (s - first)] = static_cast<float>(overlap / total);
    }
  }
  return axis;
}

// Four channels of one pixel in one SIMD register (GCC and Clang vector extensions).
using Pixel = float __attribute__((vector_size(16)));
using PixelBytes = uint8_t __attribute__((vector_size(4)));

inline Pixel load_pixel(const uint8_t* p) {
#if defined(__SSE2__)
  // Widen the four bytes to 32-bit lanes by interleaving with zeros, then convert.
  int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return reinterpret_cast<Pixel>(_mm_cvtepi32_ps(lanes));
#else
  PixelBytes bytes;
  std::memcpy(&bytes, p, 4);
  return __builtin_convertvector(bytes, Pixel);
#endif
}

// Rounds to nearest (the value is at least -0.5 from the weighted sum of bytes) and saturates.
inline void store_pixel(uint8_t* dst, Pixel value) {
#if defined(__SSE2__)
  const __m128i lanes = _mm_cvttps_epi32(reinterpret_cast<__m128>(value + 0.5f));
  const __m128i words = _mm_packs_epi32(lanes, lanes);
  const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(dst, &word, 4);
#else
  const Pixel zero = {0, 0, 0, 0};
  const Pixel top = {255, 255, 255, 255};
  Pixel v = value + 0.5f;
  v = v > top ? top : v;
  v = v < zero ? zero : v;
  const PixelBytes bytes = __builtin_convertvector(v, PixelBytes);
  std::memcpy(dst, &bytes, 4);
#endif
}

template <uint32_t TAPS>
void reduce_row_fixed(const uint8_t* src, const AxisWeights& axis, float* out) {
  const size_t count = axis.first.size();
  const uint32_t* first = axis.first.data();
  const float* w = axis.weights.data();
  for (size_t x = 0; x < count; ++x, w += TAPS, out += 4) {
    const uint8_t* p = src + size_t{first[x]} * 4;
    Pixel acc = load_pixel(p) * w[0];
    for (uint32_t k = 1; k < TAPS; ++k) acc += load_pixel(p + k * 4) * w[k];
    std::memcpy(out, &acc, sizeof acc);
  }
}

void reduce_row_any(const uint8_t* src, const AxisWeights& axis, float* out) {
  const size_t count = axis.first.size();
  const uint32_t taps = axis.taps;
  const float* w = axis.weights.data();
  for (size_t x = 0; x < count; ++x, w += taps, out += 4) {
    const uint8_t* p = src + size_t{axis.first[x]} * 4;
    Pixel acc = load_pixel(p) * w[0];
    for (uint32_t k = 1; k < taps; ++k) acc += load_pixel(p + k * 4) * w[k];
    std::memcpy(out, &acc, sizeof acc);
  }
}

void reduce_row(const uint8_t* src, const AxisWeights& axis, float* out) {
  switch (axis.taps) {
    case 1:
      return reduce_row_fixed<1>(src, axis, out);
    case 2:
      return reduce_row_fixed<2>(src, axis, out);
    case 3:
      return reduce_row_fixed<3>(src, axis, out);
    case 4:
      return reduce_row_fixed<4>(src, axis, out);
    default:
      return reduce_row_any(src, axis, out);
  }
}

// Output rows [y_begin, y_end) of the reduction.
void reduce_rows(const RgbaImage& image, const AxisWeights& columns, const AxisWeights& rows,
                 RgbaImage& out, uint32_t y_begin, uint32_t y_end) {
  const uint32_t new_width = out.width;
  const size_t out_values = size_t{new_width} * 4;
  const size_t src_stride = size_t{image.width} * 4;
  // Source rows reduced horizontally, one slot per vertical tap, reused while rows overlap.
  std::vector<Pixel> reduced(size_t{new_width} * rows.taps);
  std::vector<int64_t> slot_row(rows.taps, -1);
  std::vector<Pixel> sum(new_width);
  const Pixel zero = {0, 0, 0, 0};

  for (uint32_t y = y_begin; y < y_end; ++y) {
    const uint32_t first = rows.first[y];
    const float* w = rows.weights.data() + size_t{y} * rows.taps;
    std::fill(sum.begin(), sum.end(), zero);
    for (uint32_t k = 0; k < rows.taps; ++k) {
      if (w[k] == 0.0f) continue;
      const uint32_t sy = first + k;
      const size_t slot = sy % rows.taps;
      Pixel* line = reduced.data() + slot * new_width;
      if (slot_row[slot] != sy) {
        reduce_row(image.pixels.data() + sy * src_stride, columns, reinterpret_cast<float*>(line));
        slot_row[slot] = sy;
      }
      const float weight = w[k];
      for (size_t i = 0; i < new_width; ++i) sum[i] += line[i] * weight;
    }
    uint8_t* dst = out.pixels.data() + y * out_values;
    for (size_t i = 0; i < new_width; ++i) store_pixel(dst + i * 4, sum[i]);
  }
}

// Source pixels a thread of the reduction gets at least; smaller pictures are reduced on the
// calling thread alone.
constexpr uint64_t PIXELS_PER_THREAD = uint64_t{4} << 20;
constexpr unsigned MAX_THREADS = 6;

}  // namespace

RgbaImage resample_area(const RgbaImage& image, uint32_t new_width, uint32_t new_height) {
  RgbaImage out;
  if (image.width == 0 || image.height == 0 || new_width == 0 || new_height == 0) return out;
  out.width = new_width;
  out.height = new_height;
  out.pixels = allocate_pixels(size_t{new_width} * new_height * 4);

  const AxisWeights columns = build_axis(image.width, new_width);
  const AxisWeights rows = build_axis(image.height, new_height);

  // Every output row depends on its own source rows only, so bands of output rows are reduced on
  // threads of their own (a 24-megapixel picture otherwise takes tens of milliseconds on one
  // core); the result is the same to the bit.
  const uint64_t source_pixels = uint64_t{image.width} * image.height;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto wanted = static_cast<unsigned>(
      std::min<uint64_t>({source_pixels / PIXELS_PER_THREAD, cores, MAX_THREADS, new_height}));
  std::atomic<bool> helper_failed{false};
  {
    // Every helper is joined before the buffers it reads go, also when this thread throws.
    base::JoinedThreads helpers;
    uint32_t own_begin = 0;
    if (wanted > 1) {
      const uint32_t band = (new_height + wanted - 1) / wanted;
      for (uint32_t begin = band; begin < new_height; begin += band) {
        const uint32_t end = std::min(new_height, begin + band);
        try {
          helpers.start([&, begin, end] {
            try {
              reduce_rows(image, columns, rows, out, begin, end);
            } catch (...) {
              helper_failed = true;  // no memory for its buffers: reported by the caller
            }
          });
        } catch (const std::system_error&) {
          // No more threads: the calling thread takes the rest.
          own_begin = begin;
          break;
        }
      }
      reduce_rows(image, columns, rows, out, 0, std::min(new_height, band));
      if (own_begin != 0) reduce_rows(image, columns, rows, out, own_begin, new_height);
    } else {
      reduce_rows(image, columns, rows, out, 0, new_height);
    }
  }
  if (helper_failed) throw std::bad_alloc();
  return out;
}

}  // namespace orvane::decode
