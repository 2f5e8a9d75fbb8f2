#include "decode/formats/tiff/tiff_samples.hpp"

#include <cmath>
#include <cstring>

namespace orvane::decode {

namespace {

uint8_t float_to_8bit(double v) {
  if (!(v > 0.0)) return 0;  // negative, zero and NaN
  if (v >= 1.0) return 255;
  // v is in (0, 1) here, where adding a half and truncating rounds to nearest.
  return static_cast<uint8_t>(v * 255.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

// IEEE 754 binary16.
double half_to_double(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  double value;
  if (exponent == 0) {
    value = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    value = mantissa != 0 ? std::nan("") : INFINITY;
  } else {
    value = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return (h & 0x8000) ? -value : value;
}

uint8_t scale_unsigned(uint64_t v, uint64_t max) {
  return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

}  // namespace

SampleConverter::SampleConverter(SampleKind kind, uint32_t bits) : kind_(kind), bits_(bits) {
  if (kind == SampleKind::Float) {
    valid_ = bits == 16 || bits == 32 || bits == 64;
  } else {
    valid_ = (bits >= 1 && bits <= 32) || bits == 64;
  }
  if (!valid_ || bits > 16) return;
  table_.resize(size_t{1} << bits);
  const uint64_t max = (uint64_t{1} << bits) - 1;
  for (uint64_t v = 0; v <= max; ++v) {
    uint8_t out = 0;
    if (kind == SampleKind::Float) {
      out = float_to_8bit(half_to_double(static_cast<uint16_t>(v)));
    } else if (kind == SampleKind::Signed && bits > 1) {
      const uint64_t sign = uint64_t{1} << (bits - 1);
      out = (v & sign) ? 0 : scale_unsigned(v, sign - 1);
    } else {
      out = scale_unsigned(v, max);
    }
    table_[v] = out;
  }
}

uint64_t SampleConverter::raw(const uint8_t* row, uint64_t index) const {
  switch (bits_) {
    case 8:
      return row[index];
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + index * 2, 2);
      return v;
    }
    case 24: {
      const uint8_t* p = row + index * 3;
      return uint64_t{p[0]} | (uint64_t{p[1]} << 8) | (uint64_t{p[2]} << 16);
    }
    case 32: {
      uint32_t v;
      std::memcpy(&v, row + index * 4, 4);
      return v;
    }
    case 64: {
      uint64_t v;
      std::memcpy(&v, row + index * 8, 8);
      return v;
    }
    default: {
      // Packed, most significant bit first; a sample spans at most 5 bytes (32 bits + 7 offset).
      const uint64_t bit = index * bits_;
      const uint8_t* p = row + bit / 8;
      const uint32_t offset = static_cast<uint32_t>(bit % 8);
      const uint32_t bytes = (offset + bits_ + 7) / 8;
      uint64_t window = 0;
      for (uint32_t i = 0; i < bytes; ++i) window = (window << 8) | p[i];
      window >>= bytes * 8 - offset - bits_;
      return window & ((uint64_t{1} << bits_) - 1);
    }
  }
}

uint8_t SampleConverter::scale_wide(uint64_t v) const {
  if (kind_ == SampleKind::Float) {
    if (bits_ == 32) {
      float f;
      const uint32_t b = static_cast<uint32_t>(v);
      std::memcpy(&f, &b, 4);
      return float_to_8bit(f);
    }
    double d;
    std::memcpy(&d, &v, 8);
    return float_to_8bit(d);
  }
  if (bits_ == 64) {
    if (kind_ == SampleKind::Signed) {
      if (v >> 63) return 0;
      return static_cast<uint8_t>(static_cast<long double>(v) * 255.0L / 9223372036854775807.0L +
                                  0.5L);
    }
    return static_cast<uint8_t>(static_cast<long double>(v) * 255.0L / 18446744073709551615.0L +
                                0.5L);
  }
  if (kind_ == SampleKind::Signed) {
    const uint64_t sign = uint64_t{1} << (bits_ - 1);
    return (v & sign) ? 0 : scale_unsigned(v, sign - 1);
  }
  return scale_unsigned(v, (uint64_t{1} << bits_) - 1);
}

void SampleConverter::to_8bit(const uint8_t* row, uint64_t first, uint32_t step, uint32_t count,
                              uint8_t* out, uint32_t out_step) const {
  if (!table_.empty()) {
    const uint8_t* table = table_.data();
    if (bits_ == 8) {
      const uint8_t* in = row + first;
      for (uint32_t i = 0; i < count; ++i, in += step, out += out_step) *out = table[*in];
      return;
    }
    if (bits_ == 16) {
      const uint8_t* in = row + first * 2;
      for (uint32_t i = 0; i < count; ++i, in += size_t{step} * 2, out += out_step) {
        uint16_t v;
        std::memcpy(&v, in, 2);
        *out = table[v];
      }
      return;
    }
    for (uint32_t i = 0; i < count; ++i, out += out_step) {
      *out = table[raw(row, first + uint64_t{i} * step)];
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i, out += out_step) {
    *out = scale_wide(raw(row, first + uint64_t{i} * step));
  }
}

void SampleConverter::to_index(const uint8_t* row, uint64_t first, uint32_t step, uint32_t count,
                               uint8_t* out, uint32_t out_step) const {
  for (uint32_t i = 0; i < count; ++i, out += out_step) {
    const uint64_t v = raw(row, first + uint64_t{i} * step);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace orvane::decode
