// Fuzzes the GIF path on whole files: the loop-count reader, the animation stream (through a
// memory file, so nothing is written to disk) and the first-frame decoder of the raster path.
// Invariants checked:
// - every delivered frame has width x height x 4 bytes, sides of 1 to the reduction limit, the
//   canvas as its source size and a delay of at least 10 ms;
// - at most kFrameLimit frames are taken (the sink then refuses, like a closed channel), which also
//   bounds the number of passes of an endless animation;
// - when the stream delivered a frame, the first-frame decoder gives the same picture, and its
//   working-memory charges are all given back.
//
// Seeds in fuzz/corpus/gif, made with giflib's encoder through tests/decode/gif_fixtures.hpp:
// animation_disposals (3 x 3, endless, partial frames with transparency and disposals 1, 2, 3, a
// frame reaching past the canvas), interlaced_loop2 (4 x 10 interlaced, NETSCAPE2.0 count 2),
// local_table_only (no global table), no_image (header and trailer), truncated (two frames, cut in
// the second's data). Written byte by byte with Python: extensions (NETSCAPE2.0 with a buffering
// sub-block, comment, plain text, unknown application extension, graphic control with
// transparency), index_beyond_table (pixel index 2 with a 2-entry table).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "decode/formats/gif/gif.hpp"
#include "decode/formats/gif/gif_stream.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"
#include "decode/sizing.hpp"

namespace {

constexpr size_t kFrameLimit = 12;
constexpr uint64_t kMaxSide = 512;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class CheckingSink : public orvane::decode::FrameSink {
 public:
  bool deliver(orvane::decode::DecodedImage image) override {
    if (delivered >= kFrameLimit) return false;
    check(image.width >= 1 && image.height >= 1);
    check(image.width <= kMaxSide && image.height <= kMaxSide);
    check(image.pixels.size() == size_t{image.width} * image.height * 4);
    check(image.delay.duration() >= std::chrono::milliseconds(10));
    if (delivered == 0) {
      first = std::move(image);
    } else {
      check(image.source_width == first.source_width && image.source_height == first.source_height);
    }
    ++delivered;
    return true;
  }
  bool cancelled() const override { return false; }

  size_t delivered = 0;
  orvane::decode::DecodedImage first;
};

// One memory file for the whole run, rewritten for every input and reached through /proc.
int memory_file() {
  static const int fd = memfd_create("fuzz-gif", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::decode;
  const int fd = memory_file();
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  if (std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb")) {
    auto loop = read_gif_loop_count(file);
    if (loop.ok()) check(!loop->endless || loop->repeats == 0);
    std::fclose(file);
  }

  CheckingSink sink;
  const auto error = stream_gif(DecodeJob{path, 1.0f, kMaxSide}, sink);
  check(!error || !error->empty());

  std::FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (file == nullptr) return 0;
  MemoryBudget budget;
  auto still = decode_gif_first_frame(file, budget);
  std::fclose(file);
  check(budget.used() == 0);
  if (still.ok()) {
    check(still->image.pixels.size() == size_t{still->image.width} * still->image.height * 4);
  }
  if (sink.delivered > 0) {
    check(still.ok());
    const DecodedImage reduced = fit_to_max_side(std::move(still).value().image, kMaxSide);
    check(reduced.pixels == sink.first.pixels);
    check(reduced.source_width == sink.first.source_width);
  }
  return 0;
}
