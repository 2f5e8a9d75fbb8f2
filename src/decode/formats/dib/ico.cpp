// The ICO path: the whole file (at most MAX_WHOLE_FILE_SIZE) is read, the icon directory reader
// picks the best entry and the icon decoder decodes it. The same reader serves ICO content that
// reaches the raster path under another extension.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/formats/dib/ico.hpp"
#include "decode/formats/dib/ico_directory.hpp"
#include "decode/formats/dib/ico_payload.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/read/open_file.hpp"
#include "decode/sizing.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

// The size is taken when the file is opened, before anything is read, so an oversized file costs
// no read at all. Exactly `size` bytes are then read: a file that shrank in between is a short
// read, one that grew is read up to the measured size.
Result<std::vector<uint8_t>> read_icon_file(const std::filesystem::path& path) {
  ORVANE_TRY(OpenedFile file, open_regular_file(path));
  const uint64_t size = file.size();
  if (size > MAX_WHOLE_FILE_SIZE) return make_error(TEXT_ICO_FILE_TOO_LARGE);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    if (load_cancelled()) return make_error(TEXT_LOAD_CANCELLED);
    const long long n = read_descriptor(file.descriptor(), bytes.data() + filled,
                                        std::min(bytes.size() - filled, CANCEL_READ_STEP));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return make_error(TEXT_SHORT_READ);
    filled += static_cast<size_t>(n);
  }
  return bytes;
}

// Reads an open stream to its end, charging every byte to the budget as it arrives.
Result<std::vector<uint8_t>> read_whole_stream(std::FILE* file, MemoryBudget& budget) {
  constexpr size_t CHUNK = 65536;
  std::vector<uint8_t> chunk(CHUNK);
  std::vector<uint8_t> bytes;
  for (;;) {
    if (load_cancelled()) {
      budget.release(bytes.size());
      return make_error(TEXT_LOAD_CANCELLED);
    }
    const size_t n = std::fread(chunk.data(), 1, CHUNK, file);
    if (n > 0) {
      if (!budget.reserve(n)) {
        budget.release(bytes.size());
        return make_error(TEXT_MEMORY_LIMIT);
      }
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (n < CHUNK) break;
  }
  if (std::ferror(file)) {
    const int code = errno;
    budget.release(bytes.size());
    return make_error(code != 0 ? os_error_text(code) : TEXT_SHORT_READ);
  }
  return bytes;
}

std::optional<std::string> decode_icon_file(const DecodeJob& job, FrameSink& sink) {
  auto file = read_icon_file(job.path);
  if (!file) return file.error();
  auto stream = extract_best_icon(file.value());
  if (!stream) return stream.error();
  std::vector<uint8_t>().swap(file.value());

  MemoryBudget budget(ICON_DECODE_ALLOWANCE);
  // Before the decode: a 16-bit PNG payload is converted to the display as its rows come.
  DisplayProfileScope scope(job.display_profile);
  ColourTag colour;
  auto image = decode_icon_stream(stream.value(), budget, &colour);
  if (!image) return image.error();
  convert_to_display(image.value(), colour);
  // A refused delivery (cancelled load, closed channel) ends the path without a text.
  (void)sink.deliver(fit_to_max_side(std::move(image).value(), job.max_texture_side));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_icon(const DecodeJob& job, FrameSink& sink) {
  CancelScope cancel(sink);
  return unless_cancelled(decode_icon_file(job, sink));
}

Result<RasterPicture> decode_ico_file(std::FILE* file, MemoryBudget& budget) {
  ORVANE_TRY(std::vector<uint8_t> bytes, read_whole_stream(file, budget));
  const uint64_t file_charge = bytes.size();
  auto stream = extract_best_icon(bytes);
  std::vector<uint8_t>().swap(bytes);
  // The stream lived beside the whole file for a moment: charge it before the file is released.
  const uint64_t stream_charge = stream ? stream.value().size() : 0;
  const bool stream_fits = budget.reserve(stream_charge);
  budget.release(file_charge);
  if (!stream) return std::move(stream).take_error();
  if (!stream_fits) return make_error(TEXT_MEMORY_LIMIT);

  ColourTag colour;
  auto image = decode_icon_stream(stream.value(), budget, &colour);
  budget.release(stream_charge);
  if (!image) return std::move(image).take_error();
  return RasterPicture{std::move(image).value(), 1, std::move(colour)};
}

}  // namespace orvane::decode
