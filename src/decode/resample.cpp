// Area-average resampling: every output pixel is the mean of the source area it covers, each
// source pixel weighted by the fraction of it that lies inside (a box filter with fractional edge
// weights). Separable: each source row is reduced horizontally once, then the reduced rows are
// summed vertically with their coverage weights. All buffers are allocated once per picture.
#include <algorithm>
#include <cmath>
#include <vector>

#include "decode/raster_formats.hpp"

namespace orvane::decode {
namespace {

// Coverage of the source samples by one output sample along an axis.
struct Span {
  uint32_t first = 0;      // first source index
  uint32_t count = 0;      // number of source indices
  uint32_t weight_at = 0;  // index of its first weight in the weight table
};

// For output index i the covered source interval is [i * scale, (i + 1) * scale) with
// scale = source / output. Weights are the overlaps divided by scale, so they sum to one.
void build_spans(uint32_t source, uint32_t output, std::vector<Span>& spans,
                 std::vector<float>& weights) {
  spans.resize(output);
  weights.clear();
  const double scale = static_cast<double>(source) / static_cast<double>(output);
  for (uint32_t i = 0; i < output; ++i) {
    const double start = i * scale;
    const double end = std::min(static_cast<double>(source), (i + 1) * scale);
    auto first = static_cast<uint32_t>(std::floor(start));
    auto last = static_cast<uint32_t>(std::ceil(end));  // exclusive
    first = std::min(first, source - 1);
    last = std::clamp(last, first + 1, source);
    Span& span = spans[i];
    span.first = first;
    span.count = last - first;
    span.weight_at = static_cast<uint32_t>(weights.size());
    double total = 0;
    for (uint32_t s = first; s < last; ++s) {
      const double overlap = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      total += std::max(0.0, overlap);
    }
    for (uint32_t s = first; s < last; ++s) {
      const double overlap = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      weights.push_back(static_cast<float>(std::max(0.0, overlap) / total));
    }
  }
}

void reduce_row(const uint8_t* src, const std::vector<Span>& spans, const std::vector<float>& weights,
                float* out) {
  for (size_t x = 0; x < spans.size(); ++x) {
    const Span& span = spans[x];
    const uint8_t* p = src + size_t{span.first} * 4;
    const float* w = weights.data() + span.weight_at;
    float r = 0, g = 0, b = 0, a = 0;
    for (uint32_t k = 0; k < span.count; ++k, p += 4) {
      r += w[k] * p[0];
      g += w[k] * p[1];
      b += w[k] * p[2];
      a += w[k] * p[3];
    }
    out[x * 4 + 0] = r;
    out[x * 4 + 1] = g;
    out[x * 4 + 2] = b;
    out[x * 4 + 3] = a;
  }
}

}  // namespace

RgbaImage resample_area(const RgbaImage& image, uint32_t new_width, uint32_t new_height) {
  RgbaImage out;
  if (image.width == 0 || image.height == 0 || new_width == 0 || new_height == 0) return out;
  out.width = new_width;
  out.height = new_height;
  out.pixels.resize(size_t{new_width} * new_height * 4);

  std::vector<Span> columns, rows;
  std::vector<float> column_weights, row_weights;
  build_spans(image.width, new_width, columns, column_weights);
  build_spans(image.height, new_height, rows, row_weights);

  const size_t out_values = size_t{new_width} * 4;
  const size_t src_stride = size_t{image.width} * 4;
  std::vector<float> reduced(out_values);  // the last source row reduced horizontally
  std::vector<float> sum(out_values);
  int64_t reduced_row = -1;

  for (uint32_t y = 0; y < new_height; ++y) {
    const Span& span = rows[y];
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (uint32_t k = 0; k < span.count; ++k) {
      const uint32_t sy = span.first + k;
      if (reduced_row != sy) {
        reduce_row(image.pixels.data() + sy * src_stride, columns, column_weights, reduced.data());
        reduced_row = sy;
      }
      const float w = row_weights[span.weight_at + k];
      for (size_t i = 0; i < out_values; ++i) sum[i] += w * reduced[i];
    }
    uint8_t* dst = out.pixels.data() + y * out_values;
    for (size_t i = 0; i < out_values; ++i) {
      const float v = sum[i] + 0.5f;
      dst[i] = static_cast<uint8_t>(v >= 255.0f ? 255.0f : (v <= 0.0f ? 0.0f : v));
    }
  }
  return out;
}

}  // namespace orvane::decode
