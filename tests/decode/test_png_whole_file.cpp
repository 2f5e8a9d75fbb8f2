// The whole-file PNG reader (libdeflate's inflate, our own row filters) against libspng's own
// decode of the same bytes: the same pixels, colour description and orientation wherever it takes
// a file, and where it does not (damaged image data included) decode_png_file ends as libspng does.
#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/corpus.hpp"
#include "common/memory_stream.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/formats/png/png_image_data.hpp"
#include "raster_test_support.hpp"

namespace orvane::decode {
namespace {

using namespace testing;
using Reader = Result<RasterPicture> (*)(std::FILE*, MemoryBudget&);

// Gives each reader its own copy of the bytes, its own stream and a full budget, so several
// readers can be run over one file without affecting each other.
Result<RasterPicture> read_with(Reader reader, std::vector<uint8_t> bytes) {
  std::FILE* file = test_support::memory_stream(bytes.data(), bytes.size());
  MemoryBudget budget;
  auto result = reader(file, budget);
  std::fclose(file);
  return result;
}

// Gives the whole-file reader the signature of the others. An empty return means it declined the
// file, which becomes an error here so that tests can ask for ok() alone.
Result<RasterPicture> whole_file_or_error(std::FILE* file, MemoryBudget& budget) {
  auto picture = decode_png_whole_file(file, budget);
  if (!picture) return make_error("not taken");
  return std::move(*picture);
}

Result<RasterPicture> whole_file(const std::vector<uint8_t>& bytes) {
  return read_with(whole_file_or_error, bytes);
}
Result<RasterPicture> libspng(const std::vector<uint8_t>& bytes) {
  return read_with(decode_png_file_with_libspng, bytes);
}
// The entry point that callers use; it must end as libspng does whether or not the whole-file
// reader takes the file.
Result<RasterPicture> either(const std::vector<uint8_t>& bytes) {
  return read_with(decode_png_file, bytes);
}

void expect_same(const RasterPicture& got, const RasterPicture& want, const std::string& name) {
  EXPECT_EQ(got.image.width, want.image.width) << name;
  EXPECT_EQ(got.image.height, want.image.height) << name;
  // Compared inside EXPECT_TRUE, so a mismatch reports the name of the case and not the contents
  // of two pixel vectors.
  EXPECT_TRUE(got.image.pixels == want.image.pixels) << name;
  EXPECT_EQ(got.orientation, want.orientation) << name;
  EXPECT_EQ(got.colour.icc, want.colour.icc) << name;
  EXPECT_EQ(got.colour.png_gamma, want.colour.png_gamma) << name;
  EXPECT_EQ(got.colour.png_chromaticities, want.colour.png_chromaticities) << name;
  EXPECT_EQ(got.colour.grey, want.colour.grey) << name;
  EXPECT_EQ(got.colour.converted, want.colour.converted) << name;
}

// decode_png_file gives what libspng alone gives: the same picture or the same text.
void expect_as_libspng(const std::vector<uint8_t>& bytes, const std::string& name) {
  auto want = libspng(bytes);
  auto got = either(bytes);
  // If the outcomes differ, exactly one side holds an error, and that is the one printed. The
  // assertion also keeps the code below from reading a picture that is not there; it leaves only
  // this helper, and the calling test goes on.
  ASSERT_EQ(got.ok(), want.ok()) << name << ": " << (got.ok() ? want.error() : got.error());
  if (want.ok()) {
    expect_same(*got, *want, name);
  } else {
    EXPECT_EQ(got.error(), want.error()) << name;
  }
}

// --- PNG files made here: zlib's compress2 over rows filtered by the test, chunks written out ---

std::string be32(uint32_t v) {
  // Most significant byte first, as PNG stores its numbers: 300 becomes 0, 0, 1, 44.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Writes length, type, data and CRC-32. The length counts the data alone, and the checksum covers
// type and data but not the length. The type must be four characters long.
void append_chunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data,
                  bool right_crc = true) {
  const std::string head = be32(static_cast<uint32_t>(data.size())) + type;
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // zlib's crc32 returns its start value when given a null buffer, and the data pointer of an
  // empty span may be null. Without this check a chunk with no data, such as IEND, could lose the
  // checksum of its type.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  if (!right_crc) crc ^= 1;
  const std::string tail = be32(static_cast<uint32_t>(crc));
  out.insert(out.end(), tail.begin(), tail.end());
}

// The PNG predictor from left (a), above (b) and upper left (c): whichever is nearest to a + b -
// c, with ties going to a, then b. For a = 3, b = 0, c = 2 the estimate is 1 and the distances are
// 2, 1 and 1, so b wins over c. The order of the comparisons matters, since a decoder must break
// ties the same way.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Rows with their filter-type bytes: row y filtered with filters[y % filters.size()].
std::vector<uint8_t> filtered_rows(const std::vector<uint8_t>& samples, size_t stride, unsigned bpp,
                                   const std::vector<uint8_t>& filters) {
  std::vector<uint8_t> out;
  const size_t height = samples.size() / stride;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = samples.data() + y * stride;
    // The first row has nothing above it, and the first bpp bytes of a row have nothing to their
    // left; such neighbours count as 0. Predictions use the unfiltered samples, which a decoder
    // has already restored at that point.
    const uint8_t* up = y > 0 ? row - stride : nullptr;
    const uint8_t filter = filters[y % filters.size()];
    out.push_back(filter);
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= bpp ? up[i - bpp] : 0;
      // The sum for filter 3 is taken in int, so it does not wrap at 8 bits: 200 and 100 average
      // to 150. A type outside 1 to 4 predicts 0 and leaves the samples unchanged.
      const int predictor = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
      // The difference is kept modulo 256: a sample of 3 predicted as 5 is stored as 254, and the
      // decoder's addition wraps back to 3.
      out.push_back(static_cast<uint8_t>(row[i] - predictor));
    }
  }
  return out;
}

std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& raw, int level = 6) {
  // compressBound gives the worst case, so the output has room at any level. compress2 then
  // overwrites length with the size really used, and the vector is cut to that.
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(length);
  EXPECT_EQ(compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), level),
            Z_OK);
  out.resize(length);
  return out;
}

// Describes one test file. Two files that differ only in filters or chunk layout hold the same
// picture, because samples_for looks only at the size, the colour type and few_levels.
struct Made {
  uint32_t width = 5, height = 7;
  uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  std::vector<uint8_t> filters = {4};
  size_t idat_piece = 0;  // bytes per IDAT chunk; 0: one chunk
  bool empty_idat_between = false;
  bool iend = true;
  bool few_levels = false;  // samples from {0, 1, 2, 255}: many ties in the Paeth predictor
};

// At the fixed depth of 8 bits this is also the number of bytes per pixel, and callers use it as
// the filter distance. Truecolour with alpha falls to the default; indexed colour must not be
// passed.
unsigned channels_of(uint8_t color_type) {
  switch (color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      return 3;
    default:
      return 4;
  }
}

std::vector<uint8_t> samples_for(const Made& m) {
  // Seeded from the description, so repeated calls give the same samples and a failing case can be
  // reproduced. The standard fixes the output of mt19937, so this holds on every platform.
  std::mt19937 random(m.width * 131 + m.height * 7 + m.color_type);
  std::vector<uint8_t> samples(size_t{m.width} * m.height * channels_of(m.color_type));
  const uint8_t levels[] = {0, 1, 2, 255};
  for (uint8_t& s : samples) {
    s = m.few_levels ? levels[random() % 4] : static_cast<uint8_t>(random());
  }
  return samples;
}

std::vector<uint8_t> ihdr_data(uint32_t width, uint32_t height, uint8_t color_type) {
  // The five bytes after the size are bit depth 8, the colour type, then compression, filter
  // method and interlace, all 0. With the two 4-byte numbers that makes the 13 bytes of an IHDR.
  const std::string data =
      be32(width) + be32(height) + std::string{8, static_cast<char>(color_type), 0, 0, 0};
  return {data.begin(), data.end()};
}

// The file of made from its zlib stream (the IDAT data as given).
std::vector<uint8_t> png_file(
    const Made& m, const std::vector<uint8_t>& stream,
    const std::vector<std::pair<const char*, std::vector<uint8_t>>>& after_image_data = {}) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  append_chunk(out, "IHDR", ihdr_data(m.width, m.height, m.color_type));
  const size_t piece = m.idat_piece == 0 ? std::max<size_t>(stream.size(), 1) : m.idat_piece;
  for (size_t at = 0; at < stream.size(); at += piece) {
    // The last piece may be shorter: a stream of 20 bytes in pieces of 7 gives chunks of 7, 7 and
    // 6.
    const size_t n = std::min(piece, stream.size() - at);
    append_chunk(out, "IDAT", std::span<const uint8_t>(stream.data() + at, n));
    if (m.empty_idat_between) append_chunk(out, "IDAT", {});
  }
  // These chunks land between the last IDAT and IEND, where a further IDAT is no longer part of
  // the first run.
  for (const auto& [type, data] : after_image_data) append_chunk(out, type, data);
  if (m.iend) append_chunk(out, "IEND", {});
  return out;
}

std::vector<uint8_t> made_file(const Made& m) {
  const unsigned bpp = channels_of(m.color_type);
  return png_file(
      m, zlib_stream(filtered_rows(samples_for(m), size_t{m.width} * bpp, bpp, m.filters)));
}

TEST(PngWholeFile, EveryFilterTypeAndKindOfPictureMatchesLibspng) {
  const std::vector<std::vector<uint8_t>> filter_sets = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}};
  int compared = 0;
  for (uint8_t color_type : {SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                             SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA}) {
    for (const auto& filters : filter_sets) {
      // Width 1 leaves every byte without a left neighbour. With the default height of 7, the
      // mixed set uses filters 0, 1, 2, 3, 4, 0, 1 in turn, and the single sets also put filters
      // 2, 3 and 4 on the first row, which has no row above.
      for (uint32_t width : {1u, 2u, 5u, 33u}) {
        for (bool few_levels : {false, true}) {
          Made m;
          m.width = width;
          m.color_type = color_type;
          m.filters = filters;
          m.few_levels = few_levels;
          // The mixed filter set is shown as filter 9, a number no real filter type has.
          const std::string name = "colour type " + std::to_string(color_type) + ", filter " +
                                   std::to_string(filters.size() == 1 ? filters[0] : 9) +
                                   ", width " + std::to_string(width) +
                                   (few_levels ? ", few levels" : "");
          const std::vector<uint8_t> bytes = made_file(m);
          auto want = libspng(bytes);
          ASSERT_TRUE(want.ok()) << name << ": " << want.error();
          auto got = whole_file(bytes);
          ASSERT_TRUE(got.ok()) << name << ": " << got.error();
          expect_same(*got, *want, name);
          ++compared;
        }
      }
    }
  }
  // Guards against loops that quietly compare less than intended: 4 colour types, 6 filter sets, 4
  // widths and 2 kinds of samples make 192 files.
  EXPECT_EQ(compared, 4 * 6 * 4 * 2);
}

TEST(PngWholeFile, ImageDataSplitOverChunksOrWithoutIendIsTaken) {
  struct Case {
    const char* name;
    size_t piece;
    bool empty_between;
    bool iend;
  };
  const Case cases[] = {
      {"7-byte IDAT chunks", 7, false, true},
      {"1-byte IDAT chunks with empty ones between", 1, true, true},
      {"one IDAT chunk, no IEND (a cut-off copy whose image data is whole)", 0, false, false},
  };
  for (const Case& c : cases) {
    Made m;
    m.width = 17;
    m.height = 9;
    m.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    m.filters = {0, 1, 2, 3, 4};
    // Pieces of one byte split even the two-byte zlib header over separate chunks, so the reader
    // has to join the data before it can interpret it.
    m.idat_piece = c.piece;
    m.empty_idat_between = c.empty_between;
    m.iend = c.iend;
    const std::vector<uint8_t> bytes = made_file(m);
    auto want = libspng(bytes);
    ASSERT_TRUE(want.ok()) << c.name << ": " << want.error();
    auto got = whole_file(bytes);
    ASSERT_TRUE(got.ok()) << c.name;
    expect_same(*got, *want, c.name);
  }
}

// Damaged or unusual image data: the whole-file reader does not take the file, and the decode
// ends as libspng's does (its text, or its picture where libspng accepts the file).
TEST(PngWholeFile, DamagedImageDataEndsAsLibspngDoes) {
  Made m;
  m.width = 40;
  m.height = 30;
  m.filters = {0, 1, 2, 3, 4};
  const unsigned bpp = channels_of(m.color_type);
  const std::vector<uint8_t> raw =
      filtered_rows(samples_for(m), size_t{m.width} * bpp, bpp, m.filters);
  const std::vector<uint8_t> stream = zlib_stream(raw);
  const std::vector<uint8_t> good = png_file(m, stream);

  std::vector<uint8_t> bad_filter_raw = raw;
  // Each row takes 1 + 40 * 3 = 121 bytes with its filter type, so the third row starts at byte
  // 242.
  bad_filter_raw[2 * (size_t{m.width} * bpp + 1)] = 5;  // the third row's filter type
  // Drops the 120 sample bytes of the last row but keeps its filter type; long_raw adds a complete
  // extra row, 121 zero bytes with filter type 0.
  std::vector<uint8_t> short_raw(raw.begin(), raw.end() - static_cast<std::ptrdiff_t>(m.width * 3));
  std::vector<uint8_t> long_raw = raw;
  long_raw.insert(long_raw.end(), 1 + m.width * 3, 0);
  std::vector<uint8_t> garbled = stream;
  garbled[garbled.size() / 2] ^= 0x5A;
  std::vector<uint8_t> wrong_adler = stream;
  // A zlib stream ends with its Adler-32, so this changes the checksum and none of the compressed
  // data.
  wrong_adler[wrong_adler.size() - 1] ^= 1;
  std::vector<uint8_t> trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3});
  std::vector<uint8_t> bad_idat_crc = good;
  // 8 bytes of signature, 25 of IHDR chunk (4 + 4 + 13 + 4) and 8 of IDAT length and type precede
  // the stream; the checksum follows it, and + 1 picks its second byte.
  bad_idat_crc[8 + 25 + 8 + stream.size() + 1] ^= 1;  // the IDAT chunk's CRC-32
  std::vector<uint8_t> bad_iend_crc = good;
  bad_iend_crc.back() ^= 1;
  const std::vector<uint8_t> text = {'a', 0, 'b'};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Streams passed through png_file get a matching chunk CRC-32, so the damage inside them is not
  // hidden behind a checksum error. The cut file must stay first, because the check after the loop
  // reads cases[0].
  const Case cases[] = {
      {"cut in the image data",
       std::vector<uint8_t>(good.begin(), good.begin() + 8 + 25 + 8 +
                                              static_cast<std::ptrdiff_t>(stream.size() / 2))},
      {"cut in the IDAT CRC-32", std::vector<uint8_t>(good.begin(), good.end() - 12 - 2)},
      {"garbled image data under a right CRC-32", png_file(m, garbled)},
      {"a wrong IDAT CRC-32", bad_idat_crc},
      {"a filter type of 5", png_file(m, zlib_stream(bad_filter_raw))},
      {"a row short", png_file(m, zlib_stream(short_raw))},
      {"a row too many", png_file(m, zlib_stream(long_raw))},
      {"a wrong Adler-32 (libspng does not check it)", png_file(m, wrong_adler)},
      {"bytes after the zlib stream", png_file(m, trailing)},
      {"a wrong IEND CRC-32", bad_iend_crc},
      {"a tEXt chunk after the image data", png_file(m, stream, {{"tEXt", text}})},
      {"a second image data run", png_file(m, stream, {{"tEXt", text}, {"IDAT", stream}})},
  };
  // The undamaged file is taken, so each refusal below comes from the change made to it.
  ASSERT_TRUE(whole_file(good).ok());
  for (const Case& c : cases) {
    EXPECT_FALSE(whole_file(c.bytes).ok()) << c.name;
    ::testing::internal::CaptureStderr();
    // A failed assertion inside the helper returns only from the helper, so the capture is still
    // ended before the next case starts one.
    expect_as_libspng(c.bytes, c.name);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
  }
  // The texts of today's decoder for the cut file and the garbled data.
  EXPECT_EQ(either(cases[0].bytes).error(), spng_strerror(SPNG_IO_EOF));
}

// Every PNG of the corpus (PngSuite's every colour type, depth, filter and damaged file among
// them): wherever the whole-file reader takes one, the same picture as libspng's; decode_png_file
// always ends as libspng does.
TEST(PngWholeFile, EveryCorpusPngAsLibspngDecodesIt) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  int taken = 0;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(test_support::corpus_dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
    const std::vector<uint8_t> bytes = read_bytes(entry.path());
    const std::string name = entry.path().filename().string();
    ++files;
    auto want = libspng(bytes);
    auto got = whole_file(bytes);
    // Declining a file is allowed; taking one that libspng refuses is not.
    if (got.ok()) {
      ++taken;
      ASSERT_TRUE(want.ok()) << name << ": taken, but libspng says " << want.error();
      expect_same(*got, *want, name);
    }
    // Runs for each file, taken or not, so the fallback to libspng is covered too.
    expect_as_libspng(bytes, name);
  }
  // Without these floors the test would pass on an almost empty folder, or with a reader that
  // declines every file.
  EXPECT_GT(files, 100);
  EXPECT_GT(taken, 20);
}

}  // namespace
}  // namespace orvane::decode
