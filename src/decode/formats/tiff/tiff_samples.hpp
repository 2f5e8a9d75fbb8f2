// TIFF sample rows to 8-bit channel values: unsigned and signed integers of 1 to 32 and 64 bits,
// IEEE floats of 16, 32 and 64 bits. Rows are as libtiff hands them out: samples of a multiple of
// 8 bits in native byte order, other widths packed most significant bit first.
#pragma once

#include <cstdint>
#include <vector>

namespace orvane::decode {

enum class SampleKind { Unsigned, Signed, Float };

class SampleConverter {
 public:
  // False from valid() for a width the kind does not have (a 24-bit float, a 33-bit integer).
  SampleConverter(SampleKind kind, uint32_t bits);
  bool valid() const { return valid_; }

  // Writes `count` 8-bit values to out[0], out[out_step], ...: sample first + i * step of the row.
  // Unsigned values scale by rounding (v * 255 + max / 2) / max; negative signed values are 0 and
  // the positive range scales alike; floats clamp to [0, 1] (NaN as 0) and round.
  void to_8bit(const uint8_t* row, uint64_t first, uint32_t step, uint32_t count, uint8_t* out,
               uint32_t out_step) const;
  // Raw unsigned values (palette indices, at most 16 bits wide) as little-endian byte pairs.
  void to_index(const uint8_t* row, uint64_t first, uint32_t step, uint32_t count, uint8_t* out,
                uint32_t out_step) const;

 private:
  uint64_t raw(const uint8_t* row, uint64_t index) const;
  uint8_t scale_wide(uint64_t v) const;

  SampleKind kind_;
  uint32_t bits_;
  bool valid_ = true;
  std::vector<uint8_t> table_;  // raw value -> 8 bits, for widths up to 16
};

}  // namespace orvane::decode
