// The decode step: the format table picks a path by the file name's extension.
#include "decode/decode.hpp"

#include "decode/format_table.hpp"
#include "decode/formats/dib/ico.hpp"
#include "decode/formats/gif/gif.hpp"
#include "decode/formats/svg/svg.hpp"
#include "decode/raster.hpp"

namespace orvane::decode {

std::optional<std::string> decode_picture(const DecodeJob& job, FrameSink& sink) {
  switch (decode_path_for(job.path)) {
    case DecodePath::Svg:
      return rasterize_svg(job, sink);
    case DecodePath::Gif:
      return stream_gif(job, sink);
    case DecodePath::Icon:
      return decode_icon(job, sink);
    case DecodePath::Raster:
      break;
  }
  return decode_raster(job, sink);
}

}  // namespace orvane::decode
