// Cancelling a load while its decoder reads: every path's reading stops within one buffer fill
// once the sink says the load is cancelled, and the load ends without a text. The fixtures keep a
// decoder reading far longer than that (sparse files of zeros, or a GIF comment of 16 MiB); the
// bytes the process read (rchar of /proc/self/io) show where it stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "common/sparse_files.hpp"
#include "common/temp_folder.hpp"
#include "decode/decode.hpp"
#include "decode/decoded_image.hpp"
#include "decode/job.hpp"
#include "decode/read/load_cancel.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using test_support::write_sparse_file;

constexpr uint64_t MiB = uint64_t{1} << 20;

std::string le16(uint32_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Bytes this process has read through read() and its kind so far, less what reading the count
// itself cost.
class ReadCounter {
 public:
  uint64_t total() {
    char text[1024];
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    const char* rchar = std::strstr(text, "rchar: ");
    const uint64_t value = rchar != nullptr ? std::strtoull(rchar + 7, nullptr, 10) : 0;
    const uint64_t own = own_;
    own_ += static_cast<uint64_t>(got);
    return value - own;
  }

 private:
  uint64_t own_ = 0;
};

// A sink whose load counts as cancelled once the decoder has read `after` bytes. A decoder's
// helper threads ask it too, so it answers under a lock.
class CancelAfterReading final : public FrameSink {
 public:
  explicit CancelAfterReading(uint64_t after) : start_(counter_.total()), after_(after) {}
  bool deliver(DecodedImage) override {
    ++frames;
    return !cancelled();
  }
  bool cancelled() const override {
    const std::lock_guard lock(mutex_);
    if (!cancelled_ && counter_.total() - start_ >= after_) cancelled_ = true;
    return cancelled_;
  }
  uint64_t bytes_read() const {
    const std::lock_guard lock(mutex_);
    return counter_.total() - start_;
  }
  int frames = 0;

 private:
  mutable std::mutex mutex_;
  mutable ReadCounter counter_;
  uint64_t start_;
  uint64_t after_;
  mutable bool cancelled_ = false;
};

struct Fixture {
  const char* name;
  const char* file;
  std::function<void(const fs::path&)> write;
};

const Fixture FIXTURES[] = {
    // libjpeg looks through the zeros for the marker that should follow the header.
    {"JPEG", "zeros.jpg", [](const fs::path& p) { test_support::write_sparse_jpeg(p, 256 * MiB); }},
    // libspng skips an ancillary chunk it does not know (here the longest a chunk can be), 8 KiB
    // a read.
    {"PNG", "chunk.png",
     [](const fs::path& p) { test_support::write_sparse_png(p, 1, 0x7FFFFFFF); }},
    // One uncompressed strip of 4096 x 4096 grey samples, read by libtiff in one call.
    {"TIFF", "strip.tif",
     [](const fs::path& p) {
       const uint32_t side = 4096;
       std::string ifd = le16(8);
       const uint32_t data_at = 8 + 2 + 8 * 12 + 4;
       const uint32_t entries[][3] = {{256, 4, side}, {257, 4, side},       {258, 3, 8},
                                      {259, 3, 1},    {262, 3, 1},          {273, 4, data_at},
                                      {278, 4, side}, {279, 4, side * side}};
       for (const auto& e : entries) {
         ifd += le16(e[0]) + le16(e[1]) + le32(1) + (e[1] == 3 ? le16(e[2]) + le16(0) : le32(e[2]));
       }
       write_sparse_file(p, {{0, "II*" + std::string(1, '\0') + le32(8) + ifd + le32(0)}},
                         data_at + uint64_t{side} * side);
     }},
    // 4096 x 4096 RGB in 256 uncompressed strips of 16 rows: a picture this large is read in
    // bands of strips on several threads, each of which answers to the cancel.
    {"TIFF strips on threads", "strips.tif",
     [](const fs::path& p) {
       const uint32_t side = 4096, rows = 16, strips = side / rows, strip_bytes = side * rows * 3;
       const uint32_t ifd_end = 8 + 2 + 10 * 12 + 4, bits_at = ifd_end, offsets_at = bits_at + 6,
                      counts_at = offsets_at + 4 * strips, data_at = counts_at + 4 * strips;
       // (tag, type, count, value or offset): SHORT values sit in the entry's first two bytes.
       const uint32_t entries[][4] = {
           {256, 4, 1, side}, {257, 4, 1, side}, {258, 3, 3, bits_at},
           {259, 3, 1, 1},    {262, 3, 1, 2},    {273, 4, strips, offsets_at},
           {277, 3, 1, 3},    {278, 4, 1, rows}, {279, 4, strips, counts_at},
           {284, 3, 1, 1}};
       std::string head = "II*" + std::string(1, '\0') + le32(8) + le16(10);
       for (const auto& e : entries) {
         const bool inline_short = e[1] == 3 && e[2] == 1;
         head += le16(e[0]) + le16(e[1]) + le32(e[2]) +
                 (inline_short ? le16(e[3]) + le16(0) : le32(e[3]));
       }
       head += le32(0) + le16(8) + le16(8) + le16(8);
       for (uint32_t i = 0; i < strips; ++i) head += le32(data_at + i * strip_bytes);
       for (uint32_t i = 0; i < strips; ++i) head += le32(strip_bytes);
       write_sparse_file(p, {{0, head}}, data_at + uint64_t{strips} * strip_bytes);
     }},
    // The whole file is read before libwebp sees it.
    {"WebP", "whole.webp",
     [](const fs::path& p) {
       const uint32_t length = 64 * MiB;
       write_sparse_file(p, {{0, "RIFF" + le32(length - 8) + "WEBPVP8 " + le32(length - 20)}},
                         length);
     }},
    // 32-bit rows of a 2048 x 2048 bitmap.
    {"BMP", "rows.bmp",
     [](const fs::path& p) {
       const uint32_t side = 2048, pixels = side * side * 4;
       const std::string header = "BM" + le32(54 + pixels) + le32(0) + le32(54) + le32(40) +
                                  le32(side) + le32(side) + le16(1) + le16(32) + le32(0) +
                                  le32(pixels) + le32(2835) + le32(2835) + le32(0) + le32(0);
       write_sparse_file(p, {{0, header}}, 54 + uint64_t{pixels});
     }},
    // An icon file is read whole (up to MAX_WHOLE_FILE_SIZE) before its directory is looked at.
    {"ICO", "whole.ico",
     [](const fs::path& p) {
       const std::string directory = le16(0) + le16(1) + le16(1) + std::string(4, '\0') + le16(1) +
                                     le16(32) + le32(MAX_WHOLE_FILE_SIZE - 22) + le32(22);
       write_sparse_file(p, {{0, directory}}, MAX_WHOLE_FILE_SIZE);
     }},
    // So is an SVG document, before the helper gets it.
    {"SVG", "whole.svg", [](const fs::path& p) { write_sparse_file(p, {}, MAX_WHOLE_FILE_SIZE); }},
    // giflib reads a comment's sub-blocks, 255 bytes and a length byte each; zeros would end it,
    // so this one is written out.
    {"GIF", "comment.gif",
     [](const fs::path& p) {
       std::string bytes = "GIF89a" + le16(1) + le16(1) + std::string("\x80\x00\x00", 3) +
                           std::string(6, '\0') + "\x21\xFE";
       const std::string block = "\xFF" + std::string(255, 'c');
       while (bytes.size() < 16 * MiB) bytes += block;
       write_sparse_file(p, {{0, bytes + std::string(1, '\0')}}, bytes.size() + 2);
     }},
};

TEST(LoadCancel, EveryReadingPathStopsWithinOneFillOfTheCancel) {
  test_support::TempFolder folder;
  ReadCounter counter;
  ASSERT_GT(counter.total(), 0u) << "no read count in /proc/self/io";
  // The cancel comes once 1 MiB has been read; the decoder may finish the fill it is in (at most
  // CANCEL_READ_STEP), and reads a few headers besides.
  constexpr uint64_t CANCEL_AT = MiB;
  constexpr uint64_t LIMIT = CANCEL_AT + CANCEL_READ_STEP + MiB / 4;
  for (const Fixture& fixture : FIXTURES) {
    const fs::path path = folder / fixture.file;
    fixture.write(path);
    ASSERT_GT(fs::file_size(path), 3 * LIMIT) << fixture.name << ": the file must outlast the fill";
    CancelAfterReading sink(CANCEL_AT);
    const auto error = decode_picture(DecodeJob{path, 1.0f, 16384}, sink);
    EXPECT_EQ(error, std::nullopt) << fixture.name << ": a cancelled load ends without a text";
    EXPECT_EQ(sink.frames, 0) << fixture.name;
    EXPECT_GE(sink.bytes_read(), CANCEL_AT)
        << fixture.name << ": the decoder read on to the cancel";
    EXPECT_LE(sink.bytes_read(), LIMIT) << fixture.name << ": read on after the cancel";
    fs::remove(path);
  }
}

}  // namespace
}  // namespace orvane::decode
