// WebP (RIFF container; VP8 lossy, VP8L lossless, ALPH alpha, ANIM/ANMF animation) through
// libwebp, which decodes from memory: the whole file is read and charged to the budget. Still
// pictures decode straight into the final RGBA8 buffer; an animation gives its first frame as
// composed on the canvas. Orientation comes from the EXIF chunk, the colour profile from ICCP.
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "base/os_error.hpp"
#include "decode/exif.hpp"
#include "decode/formats/webp/webp.hpp"
#include "decode/pixels/pixel_buffer.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/sizing.hpp"

namespace orvane::decode {
namespace {

// Rows of libwebp's own a lossy decode keeps besides the picture (its macroblock row cache, three
// of them when filtering runs on its own thread), in bytes per column.
constexpr uint64_t WORKING_BYTES_PER_COLUMN = 160;

const char* status_name(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "VP8_STATUS_OK";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "VP8_STATUS_OUT_OF_MEMORY";
    case VP8_STATUS_INVALID_PARAM:
      return "VP8_STATUS_INVALID_PARAM";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "VP8_STATUS_BITSTREAM_ERROR";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "VP8_STATUS_UNSUPPORTED_FEATURE";
    case VP8_STATUS_SUSPENDED:
      return "VP8_STATUS_SUSPENDED";
    case VP8_STATUS_USER_ABORT:
      return "VP8_STATUS_USER_ABORT";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "VP8_STATUS_NOT_ENOUGH_DATA";
  }
  return "VP8_STATUS_BITSTREAM_ERROR";
}

Result<std::vector<uint8_t>> read_whole(std::FILE* file, MemoryBudget& budget) {
  errno = 0;
  if (std::fseek(file, 0, SEEK_END) != 0)
    return make_error(os_error_text(errno != 0 ? errno : EIO));
  const long end = std::ftell(file);
  if (end < 0) return make_error(os_error_text(errno != 0 ? errno : EIO));
  if (std::fseek(file, 0, SEEK_SET) != 0)
    return make_error(os_error_text(errno != 0 ? errno : EIO));
  const auto size = static_cast<uint64_t>(end);
  if (!budget.reserve(size)) return make_error(TEXT_MEMORY_LIMIT);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  const size_t got = read_unless_cancelled(file, data.data(), data.size());
  if (got != data.size()) {
    if (load_cancelled()) return make_error(TEXT_LOAD_CANCELLED);
    if (std::ferror(file)) return make_error(os_error_text(errno != 0 ? errno : EIO));
    return make_error(TEXT_SHORT_READ);
  }
  return data;
}

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

uint16_t orientation_of(const std::vector<uint8_t>& data) {
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&whole));
  if (!demux) return 1;
  if ((WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) == 0) return 1;
  WebPChunkIterator chunk{};
  if (!WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) return 1;
  const uint16_t orientation =
      exif_orientation(std::span<const uint8_t>(chunk.chunk.bytes, chunk.chunk.size));
  WebPDemuxReleaseChunkIterator(&chunk);
  return orientation;
}

// The ICCP chunk's profile, charged to the budget (none when it does not fit).
std::vector<uint8_t> profile_of(const std::vector<uint8_t>& data, MemoryBudget& budget) {
  std::vector<uint8_t> profile;
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&whole));
  if (!demux || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) return profile;
  WebPChunkIterator chunk{};
  if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) return profile;
  if (chunk.chunk.size <= MAX_ICC_PROFILE_SIZE && budget.reserve(chunk.chunk.size)) {
    profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  }
  WebPDemuxReleaseChunkIterator(&chunk);
  return profile;
}

Result<RgbaImage> decode_first_frame(const std::vector<uint8_t>& data, uint32_t width,
                                     uint32_t height, MemoryBudget& budget) {
  // The animation decoder keeps the canvas and the previous canvas, both RGBA.
  if (!budget.reserve(uint64_t{width} * height * 8)) return make_error(TEXT_MEMORY_LIMIT);
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return make_error(status_name(VP8_STATUS_INVALID_PARAM));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDelete> decoder(WebPAnimDecoderNew(&whole, &options));
  if (!decoder) return make_error(status_name(VP8_STATUS_BITSTREAM_ERROR));
  WebPAnimInfo info{};
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width ||
      info.canvas_height != height) {
    return make_error(status_name(VP8_STATUS_BITSTREAM_ERROR));
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
    return make_error(status_name(VP8_STATUS_BITSTREAM_ERROR));
  }
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(canvas, canvas + size_t{width} * height * 4);
  return image;
}

Result<RgbaImage> decode_still(const std::vector<uint8_t>& data,
                               const WebPBitstreamFeatures& features, MemoryBudget& budget) {
  const auto width = static_cast<uint32_t>(features.width);
  const auto height = static_cast<uint32_t>(features.height);
  // Working memory libwebp keeps besides our buffer: VP8L holds the whole picture as 32-bit ARGB;
  // lossy pictures with alpha hold the alpha plane.
  uint64_t working = uint64_t{width} * WORKING_BYTES_PER_COLUMN;
  if (features.format == 2) working += uint64_t{width} * height * 4;
  if (features.format != 2 && features.has_alpha) working += uint64_t{width} * height;
  if (!budget.reserve(working)) return make_error(TEXT_MEMORY_LIMIT);

  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels = allocate_pixels(size_t{width} * height * 4);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return make_error(status_name(VP8_STATUS_INVALID_PARAM));
  config.output.colorspace = MODE_RGBA;
  // Filtering and output run on a second thread while the next rows are decoded.
  config.options.use_threads = 1;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(width * 4);
  config.output.u.RGBA.size = image.pixels.size();
  const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return make_error(status_name(status));
  return image;
}

}  // namespace

namespace {

// The features of a RIFF header (VP8X canvas, VP8 or VP8L frame header) from the first bytes,
// before the file is read whole; the position is restored.
bool header_features(std::FILE* file, WebPBitstreamFeatures* features) {
  uint8_t head[4096];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  return WebPGetFeatures(head, got, features) == VP8_STATUS_OK;
}

bool header_exceeds_side_limit(std::FILE* file) {
  WebPBitstreamFeatures features;
  if (!header_features(file, &features)) return false;
  return features.width > 0 && features.height > 0 &&
         !within_side_limit(static_cast<uint64_t>(features.width),
                            static_cast<uint64_t>(features.height));
}

// The whole file and its features, checked against the limits.
struct WebpFile {
  std::vector<uint8_t> data;
  WebPBitstreamFeatures features;
};

Result<WebpFile> read_webp(std::FILE* file, MemoryBudget& budget) {
  if (header_exceeds_side_limit(file)) return make_error(TEXT_SIZE_LIMIT);
  auto data = read_whole(file, budget);
  if (!data) return std::move(data).take_error();
  if (data->empty()) return make_error(status_name(VP8_STATUS_NOT_ENOUGH_DATA));
  // A RIFF container longer than the file has lost its end. libwebp finds that too, but only
  // once the picture buffer is made; checked here first, a cut file claiming a huge picture costs
  // nothing.
  if (data->size() >= 8) {
    const uint64_t riff_size = uint64_t{(*data)[4]} | uint64_t{(*data)[5]} << 8 |
                               uint64_t{(*data)[6]} << 16 | uint64_t{(*data)[7]} << 24;
    if (riff_size + 8 > data->size()) return make_error(status_name(VP8_STATUS_NOT_ENOUGH_DATA));
  }
  WebPBitstreamFeatures features;
  if (VP8StatusCode status = WebPGetFeatures(data->data(), data->size(), &features);
      status != VP8_STATUS_OK) {
    return make_error(status_name(status));
  }
  if (features.width <= 0 || features.height <= 0)
    return make_error(status_name(VP8_STATUS_BITSTREAM_ERROR));
  if (!within_side_limit(static_cast<uint64_t>(features.width),
                         static_cast<uint64_t>(features.height))) {
    return make_error(TEXT_SIZE_LIMIT);
  }
  return WebpFile{std::move(data).value(), features};
}

}  // namespace

Result<RasterPicture> decode_webp_file(std::FILE* file, MemoryBudget& budget) {
  ORVANE_TRY(WebpFile webp, read_webp(file, budget));
  const std::vector<uint8_t>* data = &webp.data;
  const WebPBitstreamFeatures& features = webp.features;
  auto image = features.has_animation
                   ? decode_first_frame(*data, static_cast<uint32_t>(features.width),
                                        static_cast<uint32_t>(features.height), budget)
                   : decode_still(*data, features, budget);
  if (!image) return std::move(image).take_error();
  RasterPicture picture;
  picture.image = std::move(image).value();
  picture.orientation = orientation_of(*data);
  picture.colour.icc = profile_of(*data, budget);
  return picture;
}

bool webp_still_picture(std::FILE* file) {
  WebPBitstreamFeatures features;
  return header_features(file, &features) && !features.has_animation;
}

Result<std::optional<ReducedPicture>> decode_webp_display_copy(std::FILE* file,
                                                               MemoryBudget& budget,
                                                               const DisplayTarget& target) {
  ORVANE_TRY(WebpFile webp, read_webp(file, budget));
  const WebPBitstreamFeatures& features = webp.features;
  if (features.has_animation) return make_error(status_name(VP8_STATUS_UNSUPPORTED_FEATURE));
  ReducedPicture result;
  result.source_width = static_cast<uint32_t>(features.width);
  result.source_height = static_cast<uint32_t>(features.height);
  RasterPicture& picture = result.picture;
  picture.orientation = orientation_of(webp.data);
  const bool quarter_turn = picture.orientation >= 5 && picture.orientation <= 8;
  auto size = display_copy_size(target, quarter_turn ? result.source_height : result.source_width,
                                quarter_turn ? result.source_width : result.source_height);
  if (!size) return std::optional<ReducedPicture>{};
  if (quarter_turn) std::swap(size->width, size->height);

  // libwebp decodes the whole picture and reduces its rows as they come out (an area average
  // with fractional edge weights), so no full-size buffer is made.
  const uint64_t working =
      uint64_t{result.source_width} * WORKING_BYTES_PER_COLUMN +
      (features.format != 2 && features.has_alpha
           ? uint64_t{result.source_width} * result.source_height
           : 0) +
      (features.format == 2 ? uint64_t{result.source_width} * result.source_height * 4 : 0) +
      uint64_t{size->width} * size->height * 4;
  if (!budget.reserve(working)) return make_error(TEXT_MEMORY_LIMIT);
  picture.image.width = size->width;
  picture.image.height = size->height;
  picture.image.pixels = allocate_pixels(size_t{size->width} * size->height * 4);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return make_error(status_name(VP8_STATUS_INVALID_PARAM));
  config.options.use_threads = 1;
  config.options.use_scaling = 1;
  config.options.scaled_width = static_cast<int>(size->width);
  config.options.scaled_height = static_cast<int>(size->height);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture.image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(size->width * 4);
  config.output.u.RGBA.size = picture.image.pixels.size();
  const VP8StatusCode status = WebPDecode(webp.data.data(), webp.data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return make_error(status_name(status));
  picture.colour.icc = profile_of(webp.data, budget);
  return std::optional<ReducedPicture>(std::move(result));
}

}  // namespace orvane::decode
