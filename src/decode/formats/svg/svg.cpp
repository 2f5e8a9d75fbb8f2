// The SVG path: read the file whole under the size cap, refuse data that is neither gzip nor
// UTF-8, have the guarded helper parse and render it, then turn the premultiplied raster into one
// straight-alpha frame in the display's colours whose source size is the document's intrinsic
// size.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/result.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/formats/svg/svg.hpp"
#include "decode/formats/svg/svg_data.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/formats/svg/svg_size.hpp"
#include "decode/job.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/read/open_file.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

namespace text = svg_text;

// The whole file, refused from its size before any byte is read when it exceeds the cap, and
// refused again if more than the cap turns up while reading (the file grew).
Result<std::vector<uint8_t>> read_svg_file(const std::filesystem::path& path) {
  ORVANE_TRY(const OpenedFile file, open_regular_file(path));
  if (file.size() > MAX_WHOLE_FILE_SIZE) return make_error(text::FILE_TOO_LARGE);
  // One byte more than the reported size, to notice growth without a second pass.
  std::vector<uint8_t> data(static_cast<size_t>(file.size()) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      if (data.size() > MAX_WHOLE_FILE_SIZE) return make_error(text::FILE_TOO_LARGE);
      data.resize(std::min<size_t>(data.size() * 2 + 4096, MAX_WHOLE_FILE_SIZE + 1));
    }
    if (load_cancelled()) return make_error(TEXT_LOAD_CANCELLED);
    const long long got = read_descriptor(file.descriptor(), data.data() + filled,
                                          std::min(data.size() - filled, CANCEL_READ_STEP));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error(os_error_text(errno));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > MAX_WHOLE_FILE_SIZE) return make_error(text::FILE_TOO_LARGE);
  data.resize(filled);
  return data;
}

}  // namespace

std::optional<std::string> rasterize_svg(const DecodeJob& job, FrameSink& sink) {
  CancelScope cancel(sink);
  auto data = read_svg_file(job.path);
  if (!data) return unless_cancelled(data.error());
  // librsvg honours other declared encodings; only UTF-8 (or gzip, checked after inflating) is
  // accepted here.
  if (!starts_with_gzip_signature(*data) && !is_valid_utf8(*data)) return text::NOT_UTF8;

  SvgRenderOutcome outcome = render_svg_in_helper(*data, job.svg_scale, job.max_texture_side,
                                                  [&sink] { return sink.cancelled(); });
  if (std::holds_alternative<SvgRenderCancelled>(outcome)) return std::nullopt;
  if (auto* error = std::get_if<Error>(&outcome)) return std::move(error->text);
  SvgRaster& raster = std::get<SvgRaster>(outcome);

  // The helper sized the raster by the same rule; anything else is not a raster of this request.
  const SvgRenderSize expected = svg_render_size(raster.intrinsic_width, raster.intrinsic_height,
                                                 job.svg_scale, job.max_texture_side);
  if (expected.width != raster.width || expected.height != raster.height) {
    return text::RENDERER_BAD_OUTPUT;
  }
  unpremultiply(raster.rgba);
  if (raster.rgba.size() < uint64_t{raster.width} * raster.height * 4) return text::RENDER_FAILED;
  // SVG colours are sRGB (CSS Color); the straight-alpha render goes to the display's.
  RgbaImage rendered{std::move(raster.rgba), raster.width, raster.height};
  {
    DisplayProfileScope display(job.display_profile);
    convert_to_display(rendered, ColourTag{});
  }

  DecodedImage image;
  image.pixels = std::move(rendered.pixels);
  image.width = rendered.width;
  image.height = rendered.height;
  image.source_width = raster.intrinsic_width;
  image.source_height = raster.intrinsic_height;
  sink.deliver(std::move(image));
  return std::nullopt;
}

}  // namespace orvane::decode
