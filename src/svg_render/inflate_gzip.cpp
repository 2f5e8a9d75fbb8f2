/*
 * Inflates one gzip member into a buffer that grows on demand up to the caller's cap. A wrapper
 * owns the zlib stream, so each early return releases it.
 */
#include "svg_render/inflate_gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "decode/texts.hpp"

namespace orvane::svg_render {
namespace {

class InflateStream {
 public:
  InflateStream() {
    // 16 + MAX_WBITS: expect a gzip wrapper and check its CRC-32 and length trailer.
    ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  ~InflateStream() {
    if (ok_) inflateEnd(&stream_);
  }
  // zlib's state points back at the z_stream it was set up with, and a copy would also end it
  // twice.
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  bool ok() const { return ok_; }
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

Result<std::vector<uint8_t>> inflate_gzip(std::span<const uint8_t> data, size_t max_size) {
  namespace text = decode::svg_text;
  // avail_in is a uInt, so a longer input would be cut short by the cast below.
  if (data.size() > UINT_MAX) return make_error(text::OVER_MEMORY_LIMIT);
  InflateStream inflater;
  if (!inflater.ok()) return make_error(text::BAD_GZIP);
  z_stream& z = inflater.get();
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());

  std::vector<uint8_t> out;
  size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= max_size) return make_error(text::OVER_MEMORY_LIMIT);
      // Starts at 64 KiB and doubles, but stops at the cap: a max_size of 100 KiB gives 64, then
      // 100.
      const size_t grown = std::min(max_size, std::max<size_t>(out.size() * 2, 64 * 1024));
      out.resize(grown);
    }
    const size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && z.avail_out != 0) {
      // No progress possible with output room left: the input ended inside the member.
      return make_error(text::BAD_GZIP);
    }
    // Z_BUF_ERROR gets past here only with the output full, and the next round makes room.
    if (status != Z_OK && status != Z_BUF_ERROR) return make_error(text::BAD_GZIP);
  }
  out.resize(produced);
  return out;
}

}  // namespace orvane::svg_render
