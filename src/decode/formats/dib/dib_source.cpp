/*
 * Copies exact byte ranges out of a memory span or an open stdio stream, failing rather than
 * reporting a partial count. The stream variant measures itself once at construction and keeps any
 * failure, which later reads return before touching the stream. After that it remembers where the
 * last read ended, so nothing else may move the stream between reads.
 */
#include "decode/formats/dib/dib_source.hpp"

#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"
#include "decode/read/load_cancel.hpp"

namespace orvane::decode {

Result<void> MemoryDibSource::read(uint64_t offset, std::span<uint8_t> out) {
  // Subtracting after the offset check cannot wrap: with 10 bytes, offset 8 and length 3 fail
  // because 3 > 2.
  if (offset > data_.size() || out.size() > data_.size() - offset) {
    return make_error(TEXT_SHORT_READ);
  }
  if (!out.empty()) std::memcpy(out.data(), data_.data() + offset, out.size());
  return Ok{};
}

FileDibSource::FileDibSource(std::FILE* file) : file_(file) {
  const off_t start = ftello(file);
  if (start < 0) {
    status_ = make_error(os_error_text(errno));
    return;
  }
  base_ = start;
  // Measured by seeking, which also works for streams without a descriptor (fmemopen).
  if (fseeko(file, 0, SEEK_END) != 0) {
    status_ = make_error(os_error_text(errno));
    return;
  }
  const off_t end = ftello(file);
  // Returning to the start makes the initial position_ of 0 true, so a first read at offset 0
  // needs no seek.
  if (end < 0 || fseeko(file, start, SEEK_SET) != 0) {
    status_ = make_error(os_error_text(errno));
    return;
  }
  size_ = end > start ? static_cast<uint64_t>(end - start) : 0;
}

Result<void> FileDibSource::read(uint64_t offset, std::span<uint8_t> out) {
  if (!status_) return make_error(status_.error());
  if (out.empty()) return Ok{};
  if (offset != position_) {
    if (offset > static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(base_) ||
        fseeko(file_, static_cast<off_t>(base_ + static_cast<int64_t>(offset)), SEEK_SET) != 0) {
      position_ = UINT64_MAX;  // unknown: seek again next time
      return make_error(errno != 0 ? os_error_text(errno) : std::string(TEXT_SHORT_READ));
    }
    position_ = offset;
  }
  const size_t got = read_unless_cancelled(file_, out.data(), out.size());
  position_ += got;
  if (got != out.size()) {
    if (load_cancelled()) {
      position_ = UINT64_MAX;
      return make_error(TEXT_LOAD_CANCELLED);
    }
    if (std::ferror(file_)) {
      const int code = errno;
      std::clearerr(file_);
      position_ = UINT64_MAX;
      return make_error(os_error_text(code != 0 ? code : EIO));
    }
    // position_ already counts the bytes obtained, so it stays valid here; only the end-of-file
    // flag is cleared.
    std::clearerr(file_);
    return make_error(TEXT_SHORT_READ);
  }
  return Ok{};
}

}  // namespace orvane::decode
