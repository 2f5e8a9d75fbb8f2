// Fuzzes the PNG file reader against libspng: the whole-file reader (libdeflate's inflate, our own
// chunk walk and row filters) must take only files libspng decodes, and give libspng's picture,
// colour description and orientation for each; decode_png_file, which falls back to libspng, must
// always end in a picture or a non-empty text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decode/png_image_data.hpp"
#include "decode/raster_formats.hpp"

using namespace orvane::decode;

namespace {

template <typename Read>
auto read_bytes(std::vector<uint8_t>& bytes, Read read) {
  // fmemopen takes a non-const buffer even for reading.
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!file) std::abort();
  MemoryBudget budget;
  auto result = read(file, budget);
  std::fclose(file);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  auto whole = read_bytes(bytes, decode_png_whole_file);
  auto libspng = read_bytes(bytes, decode_png_file_with_libspng);
  auto either = read_bytes(bytes, decode_png_file);
  if (!either.ok() && either.error().empty()) std::abort();
  if (either.ok() != libspng.ok()) std::abort();
  if (whole) {
    if (!libspng.ok()) std::abort();
    const RasterPicture& a = *whole;
    const RasterPicture& b = *libspng;
    if (a.image.width != b.image.width || a.image.height != b.image.height ||
        a.image.pixels != b.image.pixels || a.orientation != b.orientation ||
        a.colour.icc != b.colour.icc || a.colour.png_gamma != b.colour.png_gamma ||
        a.colour.png_chromaticities != b.colour.png_chromaticities ||
        a.colour.grey != b.colour.grey) {
      std::abort();
    }
  }
  return 0;
}
