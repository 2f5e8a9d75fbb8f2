// BMP files on the raster path: the DIB decoder reads the open file row by row (RLE data in
// chunks), so nothing but one row and the final picture is held in memory.
#include "decode/formats/dib/dib.hpp"
#include "decode/formats/dib/dib_source.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {

Result<RasterPicture> decode_bmp_file(std::FILE* file, MemoryBudget& budget) {
  FileDibSource source(file);
  if (!source.status()) return make_error(source.status().error());
  ColourTag colour;
  auto image = decode_dib_source(source, DibMode::File, budget, &colour);
  if (!image) return std::move(image).take_error();
  // BMP carries no orientation of its own.
  return RasterPicture{std::move(image).value(), 1, std::move(colour)};
}

}  // namespace orvane::decode
