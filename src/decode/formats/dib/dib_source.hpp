// Byte sources the DIB decoder reads from: a span in memory (ICO payloads, decode_dib) or an open
// file (BMP files on the raster path, read row by row instead of whole).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "base/result.hpp"
#include "decode/decoded_image.hpp"
#include "decode/formats/dib/dib.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

class DibSource {
 public:
  virtual ~DibSource() = default;
  // Bytes available from offset 0.
  virtual uint64_t size() const = 0;
  // Reads exactly out.size() bytes at offset; fails with an input/output text.
  virtual Result<void> read(uint64_t offset, std::span<uint8_t> out) = 0;
};

class MemoryDibSource final : public DibSource {
 public:
  explicit MemoryDibSource(std::span<const uint8_t> data) : data_(data) {}
  uint64_t size() const override { return data_.size(); }
  Result<void> read(uint64_t offset, std::span<uint8_t> out) override;

 private:
  std::span<const uint8_t> data_;
};

// Reads through the FILE's own buffer; offsets are relative to the position the file had when the
// source was made. Seeks only when a read does not follow the previous one.
class FileDibSource final : public DibSource {
 public:
  explicit FileDibSource(std::FILE* file);
  uint64_t size() const override { return size_; }
  Result<void> read(uint64_t offset, std::span<uint8_t> out) override;
  // The error of measuring the file, if any (size() is then 0).
  const Result<void>& status() const { return status_; }

 private:
  std::FILE* file_;
  int64_t base_ = 0;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  Result<void> status_;
};

// The decoder proper (dib_decoder.cpp).
// The colour description (an embedded V5 profile) goes into *colour when given.
Result<RgbaImage> decode_dib_source(DibSource& source, DibMode mode, MemoryBudget& budget,
                                    ColourTag* colour = nullptr);

}  // namespace orvane::decode
