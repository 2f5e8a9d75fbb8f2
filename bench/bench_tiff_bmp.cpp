// The TIFF and BMP decoders on one 24-megapixel picture (6000 x 4000, generated once: gradients,
// noise and hard edges), each against a baseline measured in the same run:
// - TIFF, 8-bit RGB, LZW with predictor 2, strips of 16 rows: decode_tiff_file against libtiff's
//   own RGBA interface (TIFFReadRGBAImageOriented) on the same file;
// - TIFF, 16-bit RGB, Deflate: the same pair (libtiff's interface truncates 16-bit samples, ours
//   rounds);
// - BMP, 24-bit bottom-up: decode_bmp_file against reading the file whole and swapping BGR rows
//   into RGBA (the least work any BMP decoder does).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/formats/dib/dib.hpp"
#include "decode/formats/tiff/tiff.hpp"
#include "decode/raster_picture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane::decode;

// The writers and both baselines size their buffers from these two constants instead of reading
// the file's header, so a change here reaches both sides.
constexpr uint32_t WIDTH = 6000;
constexpr uint32_t HEIGHT = 4000;

// Noise of -8 to 8 keeps red within 22 to 237 and green within 32 to 227, so the clamp does not
// flatten any of it. Blue jumps between about 60 and 220 at block borders, which gives the hard
// edges.
uint8_t sample(uint32_t x, uint32_t y, int channel, int noise) {
  // Blocks of 300 x 200 pixels, lit where column plus row is a multiple of 5: x = 300, y = 800
  // gives 1 + 4 = 5, an edge block, while x = 300, y = 0 gives 1 and is not.
  const bool edge = ((x / 300) + (y / 200)) % 5 == 0;
  int v = 0;
  if (channel == 0) v = static_cast<int>(x * 200 / WIDTH) + 30 + noise;
  if (channel == 1) v = static_cast<int>(y * 180 / HEIGHT) + 40 + noise;
  if (channel == 2) v = edge ? 220 + noise / 2 : 60 + noise;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The process id keeps two runs at the same time from overwriting each other's files.
fs::path temp_path(const std::string& name) {
  return fs::temp_directory_path() / ("orvane_bench_" + std::to_string(::getpid()) + "_" + name);
}

// Takes 8 or 16 bits per sample; the row buffer and the sample branch below handle just these two.
void write_tiff(const fs::path& path, uint16_t bits, uint16_t compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, WIDTH);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, HEIGHT);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // libtiff knows the predictor tag only once a codec that supports it is chosen, so this must
  // follow the compression tag.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  // The fixed seed and the same drawing order give both TIFFs the same picture, at different
  // depths.
  std::mt19937 random(7);
  std::vector<uint8_t> row(size_t{WIDTH} * 3 * (bits / 8));
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const int noise = static_cast<int>(random() % 17) - 8;
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = sample(x, y, c, noise);
        if (bits == 8) {
          row[size_t{x} * 3 + static_cast<size_t>(c)] = v;
        } else {
          // Multiplying by 257 spreads 8 bits over 16 (255 becomes 65535), and the column adds
          // detail to the low byte. The largest sample, 237, gives at most 60909 + 255 = 61164, so
          // nothing wraps.
          const uint16_t wide = static_cast<uint16_t>(v * 257 + (x & 0xFF));
          // Samples go in host byte order, as libtiff expects from its caller.
          std::memcpy(row.data() + (size_t{x} * 3 + static_cast<size_t>(c)) * 2, &wide, 2);
        }
      }
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

// Appends the lowest byte first, as BMP fields are stored: 40 becomes 28 00 00 00 in hex.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void write_bmp(const fs::path& path) {
  // BMP rows are padded to a multiple of 4 bytes; 6000 x 3 = 18000 already is one, so the padding
  // is empty at this width.
  const uint32_t stride = (WIDTH * 3 + 3) / 4 * 4;
  std::vector<uint8_t> out = {'B', 'M'};
  put32(out, 54 + stride * HEIGHT);
  put32(out, 0);
  put32(out, 54);
  // A positive height marks the rows as stored bottom-up.
  for (uint32_t v : {40u, WIDTH, HEIGHT}) put32(out, v);
  out.push_back(1), out.push_back(0), out.push_back(24), out.push_back(0);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  std::mt19937 random(7);
  for (uint32_t r = 0; r < HEIGHT; ++r) {
    // The first stored row is picture row 3999. Noise is drawn in stored order, so it falls on
    // other rows than in the TIFFs.
    const uint32_t y = HEIGHT - 1 - r;
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const int noise = static_cast<int>(random() % 17) - 8;
      for (int c = 2; c >= 0; --c) out.push_back(sample(x, y, c, noise));
    }
    out.resize(out.size() + (stride - WIDTH * 3), 0);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
}

struct Fixtures {
  fs::path tiff8 = temp_path("rgb8_lzw.tif");
  fs::path tiff16 = temp_path("rgb16_deflate.tif");
  fs::path bmp24 = temp_path("rgb24.bmp");
  Fixtures() {
    write_tiff(tiff8, 8, COMPRESSION_LZW);
    write_tiff(tiff16, 16, COMPRESSION_ADOBE_DEFLATE);
    write_bmp(bmp24);
  }
  ~Fixtures() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    for (const auto& p : {tiff8, tiff16, bmp24}) fs::remove(p, ec);
  }
};

// The first call writes all three files, whichever one is wanted; later calls reuse them, and
// normal program exit removes them.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

// Opening, decoding, closing and freeing the picture all fall inside the timed loop. A new budget
// for each iteration carries nothing over.
void ours_tiff(benchmark::State& state, const fs::path& path) {
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    MemoryBudget budget;
    auto picture = decode_tiff_file(file, budget);
    std::fclose(file);
    if (!picture.ok()) state.SkipWithError(picture.error().c_str());
    benchmark::DoNotOptimize(picture);
  }
}

void libtiff_rgba(benchmark::State& state, const fs::path& path) {
  // These handlers are process-wide, so libtiff's messages stay off for the benchmarks that run
  // afterwards too.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint32_t> raster(size_t{WIDTH} * HEIGHT);
    // The top-left orientation asks for rows from the top, and the final 1 makes libtiff stop at
    // the first error.
    if (!TIFFReadRGBAImageOriented(tif, WIDTH, HEIGHT, raster.data(), ORIENTATION_TOPLEFT, 1)) {
      state.SkipWithError("libtiff RGBA failed");
    }
    TIFFClose(tif);
    benchmark::DoNotOptimize(raster);
  }
}

// The fixtures argument is evaluated before the timed loop starts, so writing the files is not
// measured.
void BM_Tiff8_Ours(benchmark::State& state) { ours_tiff(state, fixtures().tiff8); }
void BM_Tiff8_LibtiffRgba(benchmark::State& state) { libtiff_rgba(state, fixtures().tiff8); }
void BM_Tiff16_Ours(benchmark::State& state) { ours_tiff(state, fixtures().tiff16); }
void BM_Tiff16_LibtiffRgba(benchmark::State& state) { libtiff_rgba(state, fixtures().tiff16); }

void BM_Bmp24_Ours(benchmark::State& state) {
  const fs::path& path = fixtures().bmp24;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    MemoryBudget budget;
    auto picture = decode_bmp_file(file, budget);
    std::fclose(file);
    if (!picture.ok()) state.SkipWithError(picture.error().c_str());
    benchmark::DoNotOptimize(picture);
  }
}

void BM_Bmp24_ReadAndSwizzle(benchmark::State& state) {
  const fs::path& path = fixtures().bmp24;
  // Must equal the stride in write_bmp, since this baseline does not parse the header.
  const uint32_t stride = (WIDTH * 3 + 3) / 4 * 4;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes(fs::file_size(path));
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      state.SkipWithError("short read");
    std::fclose(file);
    std::vector<uint8_t> rgba(size_t{WIDTH} * HEIGHT * 4);
    for (uint32_t y = 0; y < HEIGHT; ++y) {
      // Flips the rows: output row 0 reads from 54 + 3999 x 18000 = 71982054, and row 3999 from
      // offset 54, right after the headers.
      const uint8_t* in = bytes.data() + 54 + size_t{HEIGHT - 1 - y} * stride;
      uint8_t* out = rgba.data() + size_t{y} * WIDTH * 4;
      for (uint32_t x = 0; x < WIDTH; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
    }
    benchmark::DoNotOptimize(rgba);
  }
}

// Two seconds per benchmark allow more iterations of these slow decodes than the library's default
// minimum time.
BENCHMARK(BM_Tiff8_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Tiff8_LibtiffRgba)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Tiff16_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Tiff16_LibtiffRgba)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Bmp24_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Bmp24_ReadAndSwizzle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
