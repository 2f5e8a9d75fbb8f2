// The TIFF decoder over the corpus (exampletiffs, image-tiff, libtiff's pictures) and over small
// files written with libtiff in the test.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "common/corpus.hpp"
#include "common/memory_stream.hpp"
#include "common/temp_folder.hpp"
#include "decode/formats/tiff/tiff.hpp"
#include "decode/pixels/orientation.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path CORPUS = test_support::corpus_path("tiff");

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Decodes through the raster entry point; checks the working memory is all given back.
Result<RasterPicture> decode_path(const fs::path& path) {
  FilePtr file(orvane::open_stdio_file(path, "rb"), std::fclose);
  EXPECT_TRUE(file) << path;
  if (!file) return make_error("cannot open");
  MemoryBudget budget;
  auto picture = decode_tiff_file(file.get(), budget);
  EXPECT_EQ(budget.used(), 0u) << path;
  return picture;
}

RgbaImage decode_ok(const fs::path& path) {
  auto picture = decode_path(path);
  EXPECT_TRUE(picture.ok()) << path << ": " << (picture.ok() ? "" : picture.error());
  return picture.ok() ? std::move(picture->image) : RgbaImage{};
}

// Largest per-channel difference of two same-sized pictures; 256 when the sizes differ.
int max_difference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
  }
  return worst;
}

std::vector<fs::path> corpus_tiffs() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(CORPUS)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".tif" || ext == ".tiff")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct ManifestRow {
  std::string expected;
  std::string measured;
};

// MANIFEST.tsv rows by file (relative to the tiff folder): `expected` and `measured` columns.
std::map<std::string, ManifestRow> manifest() {
  std::ifstream in(CORPUS / "MANIFEST.tsv");
  std::map<std::string, ManifestRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    std::string column;
    while (std::getline(fields, column, '\t')) columns.push_back(column);
    if (columns.size() < 9) columns.resize(9);
    rows[columns[0]] = {columns[6], columns[8]};
  }
  return rows;
}

struct HeaderSize {
  uint32_t width = 0, height = 0;
};

// Width and height of the first directory, read with libtiff itself (messages silenced).
std::optional<HeaderSize> header_size(const fs::path& path) {
  TIFFErrorHandler old_error = TIFFSetErrorHandler(nullptr);
  TIFFErrorHandler old_warning = TIFFSetWarningHandler(nullptr);
  std::optional<HeaderSize> size;
  if (TIFF* tif = TIFFOpen(orvane::path_to_utf8(path).c_str(), "r")) {
    HeaderSize s;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width) &&
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height)) {
      size = s;
    }
    TIFFClose(tif);
  }
  TIFFSetErrorHandler(old_error);
  TIFFSetWarningHandler(old_warning);
  return size;
}

TEST(TiffCorpus, EveryFileEndsInOnePictureOrOneTextAndPrintsNothing) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto rows = manifest();
  const auto files = corpus_tiffs();
  ASSERT_GE(files.size(), 230u);
  size_t decoded = 0;
  for (const auto& path : files) {
    const std::string name = fs::relative(path, CORPUS).string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto picture = decode_path(path);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out + err, "") << name;
    const auto size = header_size(path);
    const bool must_decode =
        rows.count(name) && rows.at(name).expected.rfind("must decode", 0) == 0;
    if (picture.ok()) {
      ++decoded;
      ASSERT_TRUE(size) << name;
      EXPECT_EQ(picture->image.width, size->width) << name;
      EXPECT_EQ(picture->image.height, size->height) << name;
      EXPECT_EQ(picture->image.pixels.size(), size_t{size->width} * size->height * 4) << name;
      EXPECT_GE(picture->orientation, 1);
      EXPECT_LE(picture->orientation, 8);
    } else {
      EXPECT_FALSE(picture.error().empty()) << name;
      EXPECT_EQ(picture.error().find('\n'), std::string::npos) << name;
      if (size && !within_side_limit(size->width, size->height)) {
        EXPECT_EQ(picture.error(), TEXT_SIZE_LIMIT) << name;
      } else {
        EXPECT_FALSE(must_decode) << name << ": " << picture.error();
      }
    }
  }
  EXPECT_GE(decoded, files.size() - 3);
}

TEST(TiffCorpus, ShapesDecodeAlike) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path dir = CORPUS / "exampletiffs";
  const RgbaImage reference = decode_ok(dir / "shapes_uncompressed.tif");
  ASSERT_EQ(reference.width, 128u);
  size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("shapes_", 0) != 0 || name == "shapes_uncompressed.tif") continue;
    const RgbaImage image = decode_ok(entry.path());
    ++compared;
    if (name == "shapes_uncompressed_half.tif") {
      EXPECT_EQ(image.width, 64u);
      EXPECT_EQ(image.height, 36u);
    } else if (name == "shapes_jpg.tif") {
      EXPECT_LE(max_difference(image, reference), 2) << name;  // lossy
    } else if (name == "shapes_lzw_palette.tif") {
      EXPECT_EQ(image.width, reference.width);  // quantised to a palette
      EXPECT_EQ(image.height, reference.height);
    } else {
      // Every compression, layout, plane arrangement and sample depth (10/12/14-bit, float with
      // predictor 3, seven float channels) gives exactly the same picture.
      EXPECT_EQ(max_difference(image, reference), 0) << name;
    }
  }
  EXPECT_EQ(compared, 18u);
}

// libtiff's RGBA interface is exact for 8-bit RGB, 1/2/4/8-bit grey and JPEG-compressed YCbCr
// without alpha: our own sample reader must agree with it on every such file whose Orientation is
// 1. For palettes it takes the high byte of the 16-bit colour map where we round: within 1.
TEST(TiffCorpus, AgreesWithLibtiffRgbaWhereThatIsExact) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto rows = manifest();
  const std::regex eligible(
      R"(bps=(1|2|4|8), spp=(1|3), (fmt=unsigned integer, )?photometric=(min-is-black|min-is-white|RGB color|palette color \(RGB from colormap\)|YCbCr, compression=JPEG),)");
  size_t compared = 0;
  for (const auto& [name, row] : rows) {
    if (!std::regex_search(row.measured, eligible) ||
        row.measured.find("tiff2rgba (TIFFReadRGBA*): ok") == std::string::npos ||
        row.measured.find("extrasamples") != std::string::npos) {
      continue;
    }
    const fs::path path = CORPUS / name;
    auto picture = decode_path(path);
    TIFFErrorHandler old_error = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler old_warning = TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(orvane::path_to_utf8(path).c_str(), "r");
    ASSERT_NE(tif, nullptr) << name;
    RgbaImage expected;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &expected.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &expected.height);
    expected.pixels.resize(size_t{expected.width} * expected.height * 4);
    uint16_t orientation = 1;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    // Stopping at the first damaged strip, as our decoder does (it never gives partial pictures).
    const int ok = TIFFReadRGBAImageOriented(tif, expected.width, expected.height,
                                             reinterpret_cast<uint32_t*>(expected.pixels.data()),
                                             ORIENTATION_TOPLEFT, 1);
    TIFFClose(tif);
    TIFFSetErrorHandler(old_error);
    TIFFSetWarningHandler(old_warning);
    EXPECT_EQ(picture.ok(), ok == 1) << name;
    if (!picture.ok() || ok != 1 || orientation != 1) continue;
    const bool palette = row.measured.find("photometric=palette") != std::string::npos;
    EXPECT_LE(max_difference(picture->image, expected), palette ? 1 : 0) << name;
    ++compared;
  }
  EXPECT_GE(compared, 55u);
}

// image-tiff's sums of 8-bit unsigned samples (MANIFEST `expected`), recomputed from our RGBA:
// the colour channels of every pixel (planar files: image-tiff sums the first plane only; JPEG
// files: image-tiff's sums are of another colour space, so they are left out).
TEST(TiffCorpus, EightBitSampleSumsMatchTheManifest) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const std::regex sum(R"(sum of u8 samples = (\d+))");
  const std::regex eight_bit(
      R"(bps=8, spp=(1|3), (fmt=unsigned integer, )?photometric=(min-is-black|RGB color))");
  size_t checked = 0;
  for (const auto& [name, row] : manifest()) {
    std::smatch m;
    if (!std::regex_search(row.expected, m, sum) || !std::regex_search(row.measured, eight_bit) ||
        row.measured.find("compression=JPEG") != std::string::npos) {
      continue;
    }
    const uint64_t expected = std::stoull(m[1]);
    const bool grey = row.measured.find("photometric=min-is-black") != std::string::npos;
    const bool planar = row.measured.find("separate image planes") != std::string::npos;
    const RgbaImage image = decode_ok(CORPUS / name);
    uint64_t total = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      total += image.pixels[i];
      if (!grey && !planar) total += image.pixels[i + 1] + image.pixels[i + 2];
    }
    EXPECT_EQ(total, expected) << name;
    ++checked;
  }
  EXPECT_GE(checked, 6u);
}

TEST(TiffCorpus, DepthsPlanesAndInksAgree) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path depth = CORPUS / "image-tiff/libtiffpic/depth";
  struct Case {
    const char* base;
    std::vector<const char*> others;
    int tolerance;  // the deeper files were made from a deeper source: rounding either way
  };
  const std::vector<Case> cases = {
      {"flower-rgb-contig-08.tif",
       {"flower-rgb-contig-10.tif", "flower-rgb-contig-12.tif", "flower-rgb-contig-14.tif",
        "flower-rgb-contig-16.tif", "flower-rgb-contig-24.tif", "flower-rgb-contig-32.tif",
        "flower-rgb-planar-08.tif", "flower-rgb-planar-16.tif", "flower-rgb-planar-32.tif"},
       1},
      {"flower-minisblack-08.tif",
       {"flower-minisblack-10.tif", "flower-minisblack-12.tif", "flower-minisblack-14.tif",
        "flower-minisblack-16.tif", "flower-minisblack-24.tif", "flower-minisblack-32.tif"},
       1},
      {"flower-separated-contig-08.tif", {"flower-separated-planar-08.tif"}, 0},
      {"flower-separated-contig-16.tif", {"flower-separated-planar-16.tif"}, 0},
      {"flower-rgb-contig-10.tif", {"flower-rgb-planar-10.tif"}, 0},
      {"flower-rgb-contig-24.tif", {"flower-rgb-planar-24.tif"}, 0},
  };
  for (const auto& c : cases) {
    const RgbaImage base = decode_ok(depth / c.base);
    for (const char* other : c.others) {
      EXPECT_LE(max_difference(decode_ok(depth / other), base), c.tolerance) << other;
    }
  }
  // CMYK made from the RGB picture converts back: exactly at 8 bits, within 1 at 16.
  const fs::path images = CORPUS / "image-tiff/images";
  EXPECT_EQ(
      max_difference(decode_ok(images / "cmyk-3c-8b.tiff"), decode_ok(images / "rgb-3c-8b.tiff")),
      0);
  EXPECT_LE(
      max_difference(decode_ok(images / "cmyk-3c-16b.tiff"), decode_ok(images / "rgb-3c-16b.tiff")),
      1);
}

TEST(TiffCorpus, StreamWithoutDescriptorReadsTheSame) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const fs::path path = CORPUS / "exampletiffs/shapes_lzw_tiled.tif";
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FilePtr stream(orvane::test_support::memory_stream(bytes.data(), bytes.size()), std::fclose);
  ASSERT_TRUE(stream);
  MemoryBudget budget;
  auto picture = decode_tiff_file(stream.get(), budget);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(max_difference(picture->image, decode_ok(path)), 0);
}

TEST(TiffCorpus, OrientationTagIsReportedNotApplied) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  auto picture = decode_path(CORPUS / "exampletiffs/poppies.tif");
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->orientation, 6);  // "row 0 rhs, col 0 top"
  EXPECT_EQ(picture->image.width, 1008u);
  EXPECT_EQ(picture->image.height, 756u);
}

// ---- Files written with libtiff -------------------------------------------------------------

struct TiffOptions {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t bits = 8;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t orientation = 0;  // 0: no tag
  std::vector<uint16_t> extra_samples;
  std::vector<uint16_t> colormap;         // red, green, blue tables one after another
  uint16_t planar = PLANARCONFIG_CONTIG;  // separate: the strip holds plane after plane
};

TiffOptions make_options(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples = 1,
                         uint16_t photometric = PHOTOMETRIC_MINISBLACK,
                         uint16_t format = SAMPLEFORMAT_UINT,
                         std::vector<uint16_t> extra_samples = {},
                         std::vector<uint16_t> colormap = {}) {
  TiffOptions options;
  options.width = width;
  options.height = height;
  options.bits = bits;
  options.samples = samples;
  options.photometric = photometric;
  options.format = format;
  options.extra_samples = std::move(extra_samples);
  options.colormap = std::move(colormap);
  return options;
}

TiffOptions separate_planes(TiffOptions options) {
  options.planar = PLANARCONFIG_SEPARATE;
  return options;
}

// A temporary TIFF file holding one strip (one a plane for separate planes, cut from the strip
// given); removed when the object goes.
class TempTiff {
 public:
  TempTiff(const TiffOptions& options, const Bytes& strip) {
    static int counter = 0;
    path_ = fs::path(testing::TempDir()) / ("orvane_tiff_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(counter++) + ".tif");
    TIFF* tif = TIFFOpen(orvane::path_to_utf8(path_).c_str(), "w");
    EXPECT_NE(tif, nullptr);
    if (!tif) return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, options.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, options.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, options.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, options.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, options.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, options.format);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, options.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, options.planar);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, options.height);
    if (options.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, options.orientation);
    if (!options.extra_samples.empty()) {
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(options.extra_samples.size()),
                   options.extra_samples.data());
    }
    if (!options.colormap.empty()) {
      const size_t n = options.colormap.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, options.colormap.data(), options.colormap.data() + n,
                   options.colormap.data() + 2 * n);
    }
    Bytes data = strip;
    const uint16_t planes = options.planar == PLANARCONFIG_SEPARATE ? options.samples : 1;
    const size_t plane_bytes = data.size() / planes;
    for (uint16_t p = 0; p < planes; ++p) {
      EXPECT_GE(TIFFWriteEncodedStrip(tif, p, data.data() + p * plane_bytes,
                                      static_cast<tmsize_t>(plane_bytes)),
                0);
    }
    TIFFClose(tif);
  }
  ~TempTiff() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  TempTiff(const TempTiff&) = delete;
  TempTiff& operator=(const TempTiff&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

template <typename T>
Bytes as_bytes(const std::vector<T>& values) {
  Bytes out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// Channel values of each pixel of a decoded picture, in order.
Bytes decoded_channels(const TiffOptions& options, const Bytes& strip, int channel) {
  TempTiff file(options, strip);
  auto picture = decode_path(file.path());
  EXPECT_TRUE(picture.ok()) << (picture.ok() ? "" : picture.error());
  Bytes out;
  if (!picture.ok()) return out;
  for (size_t i = static_cast<size_t>(channel); i < picture->image.pixels.size(); i += 4) {
    out.push_back(picture->image.pixels[i]);
  }
  return out;
}

TEST(TiffSamples, WideIntegersAndFloatsScaleToEightBits) {
  struct Case {
    const char* what;
    TiffOptions options;
    Bytes strip;
    Bytes grey;  // expected red (= green = blue) of each pixel
  };
  const std::vector<Case> cases = {
      // (v * 255 + 32767) / 65535
      {"16-bit",
       make_options(5, 1, 16),
       as_bytes(std::vector<uint16_t>{0, 128, 32767, 32768, 65535}),
       {0, 0, 127, 128, 255}},
      // 12-bit samples packed most significant bit first: 0, 4095, 2048, 1 -> (v*255+2047)/4095
      {"12-bit packed",
       make_options(4, 1, 12),
       {0x00, 0x0F, 0xFF, 0x80, 0x00, 0x01},
       {0, 255, 128, 0}},
      // 3-bit: 0, 7, 3, 5 (+ padding) -> 0, 255, 109, 182
      {"3-bit packed", make_options(4, 1, 3), {0b00011101, 0b11010000}, {0, 255, 109, 182}},
      // Signed: negatives are black, 127 is white.
      {"signed 8-bit",
       make_options(5, 1, 8, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_INT),
       {0x80, 0xFF, 0x00, 0x40, 0x7F},
       {0, 0, 0, 129, 255}},
      // Floats clamp to [0, 1] and round; NaN is black.
      {"32-bit float",
       make_options(6, 1, 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP),
       as_bytes(std::vector<float>{-0.5f, 0.0f, 0.5f, 1.0f, 2.0f, NAN}),
       {0, 0, 128, 255, 255, 0}},
      {"16-bit float",
       make_options(4, 1, 16, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP),
       as_bytes(std::vector<uint16_t>{0x0000, 0x3800, 0x3C00, 0xBC00}),
       {0, 128, 255, 0}},
      {"64-bit float",
       make_options(3, 1, 64, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP),
       as_bytes(std::vector<double>{0.25, 0.75, 1.5}),
       {64, 191, 255}},
      {"min-is-white",
       make_options(3, 1, 8, 1, PHOTOMETRIC_MINISWHITE),
       {0, 255, 100},
       {255, 0, 155}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded_channels(c.options, c.strip, 0), c.grey) << c.what;
    EXPECT_EQ(decoded_channels(c.options, c.strip, 2), c.grey) << c.what;
    EXPECT_EQ(decoded_channels(c.options, c.strip, 3), Bytes(c.grey.size(), 255)) << c.what;
  }
}

TEST(TiffSamples, AlphaAndInks) {
  struct Case {
    const char* what;
    TiffOptions options;
    Bytes strip;
    Bytes rgba;  // expected pixels
  };
  const std::vector<Case> cases = {
      // Associated alpha is undone: 50 under alpha 100 is (50 * 255 + 50) / 100 = 128.
      {"associated alpha",
       make_options(2, 1, 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, {EXTRASAMPLE_ASSOCALPHA}),
       {50, 100, 0, 100, 9, 9, 9, 0},
       {128, 255, 0, 100, 0, 0, 0, 0}},
      {"unassociated alpha",
       make_options(1, 1, 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, {EXTRASAMPLE_UNASSALPHA}),
       {50, 100, 0, 100},
       {50, 100, 0, 100}},
      {"grey and alpha",
       make_options(1, 1, 8, 2, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT,
                    {EXTRASAMPLE_UNASSALPHA}),
       {70, 30},
       {70, 70, 70, 30}},
      // A fourth RGB sample without an ExtraSamples tag is straight alpha (32: 87.5 % transparent),
      // in one plane of 8 or 16 bits or a plane of its own.
      {"RGB and an undescribed fourth sample",
       make_options(2, 1, 8, 4, PHOTOMETRIC_RGB),
       {50, 100, 0, 32, 9, 8, 7, 255},
       {50, 100, 0, 32, 9, 8, 7, 255}},
      {"16-bit RGB and an undescribed fourth sample",
       make_options(1, 1, 16, 4, PHOTOMETRIC_RGB),
       as_bytes(std::vector<uint16_t>{0xFFFF, 0x8080, 0, 0x2020}),
       {255, 128, 0, 32}},
      {"RGB planes and an undescribed fourth",
       separate_planes(make_options(2, 1, 8, 4, PHOTOMETRIC_RGB)),
       {50, 9, 100, 8, 0, 7, 32, 255},
       {50, 100, 0, 32, 9, 8, 7, 255}},
      // Unspecified extra samples are not alpha.
      {"unspecified extra",
       make_options(1, 1, 8, 4, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, {EXTRASAMPLE_UNSPECIFIED}),
       {1, 2, 3, 0},
       {1, 2, 3, 255}},
      // r = 255 (1 - c)(1 - k), rounded: (255 - c)(255 - k) / 255.
      {"CMYK",
       make_options(3, 1, 8, 4, PHOTOMETRIC_SEPARATED),
       {255, 0, 0, 0, 0, 0, 0, 255, 128, 0, 255, 128},
       {0, 255, 255, 255, 0, 0, 0, 255, 63, 127, 0, 255}},
      // 16-bit colour maps scale by rounding.
      {"palette",
       make_options(2, 1, 1, 1, PHOTOMETRIC_PALETTE, SAMPLEFORMAT_UINT, {},
                    {65535, 0, 0, 32896, 0, 257}),
       {0b01000000},
       {255, 0, 0, 255, 0, 128, 1, 255}},
  };
  for (const auto& c : cases) {
    TempTiff file(c.options, c.strip);
    auto picture = decode_path(file.path());
    ASSERT_TRUE(picture.ok()) << c.what << ": " << picture.error();
    EXPECT_EQ(picture->image.pixels, c.rgba) << c.what;
  }
}

// Test-local reading of the EXIF orientations: where stored pixel (sx, sy) appears once shown.
Bytes show(const Bytes& stored, uint32_t w, uint32_t h, uint16_t orientation, uint32_t& out_w,
           uint32_t& out_h) {
  const bool swap = orientation >= 5;
  out_w = swap ? h : w;
  out_h = swap ? w : h;
  Bytes shown(stored.size());
  for (uint32_t y = 0; y < out_h; ++y) {
    for (uint32_t x = 0; x < out_w; ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      shown[y * out_w + x] = stored[sy * w + sx];
    }
  }
  return shown;
}

TEST(TiffOrientation, EveryTagValueIsReportedAndComesOutUprightOnce) {
  // Grey 3 x 2 picture with six distinct values, stored as each orientation requires.
  const Bytes upright = {10, 20, 30, 40, 50, 60};
  const uint16_t inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  for (uint16_t o = 1; o <= 8; ++o) {
    uint32_t w = 0, h = 0;
    const Bytes stored = show(upright, 3, 2, inverse[o], w, h);
    TiffOptions options = make_options(w, h, 8);
    options.orientation = o;
    TempTiff file(options, stored);
    auto picture = decode_path(file.path());
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->orientation, o);
    ASSERT_EQ(picture->image.width, w);
    RgbaImage shown = apply_orientation(std::move(picture->image), picture->orientation);
    ASSERT_EQ(shown.width, 3u) << o;
    ASSERT_EQ(shown.height, 2u) << o;
    Bytes red;
    for (size_t i = 0; i < shown.pixels.size(); i += 4) red.push_back(shown.pixels[i]);
    EXPECT_EQ(red, upright) << "orientation " << o;
  }
}

TEST(TiffOrientation, RgbaInterfaceKeepsTheStoredRowOrder) {
  // CIE L*a*b* goes through libtiff's RGBA interface, which would flip rows and columns for some
  // Orientation values if asked for a top-left raster; the picture must not depend on the tag.
  const Bytes stored = {10, 0, 0, 90, 0, 0, 50, 0, 0, 70, 0, 0};  // 2 x 2, L only
  std::optional<Bytes> first;
  for (uint16_t o = 1; o <= 8; ++o) {
    TiffOptions options = make_options(2, 2, 8, 3, PHOTOMETRIC_CIELAB);
    options.orientation = o;
    TempTiff file(options, stored);
    auto picture = decode_path(file.path());
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->orientation, o);
    if (!first) {
      first = picture->image.pixels;
      EXPECT_LT((*first)[0], (*first)[4]);  // stored (0,0) darker than (1,0)
    } else {
      EXPECT_EQ(picture->image.pixels, *first) << "orientation " << o;
    }
  }
}

TEST(TiffLimits, SideLimitIsCheckedFromTheHeader) {
  struct Side {
    const char* what;
    uint32_t width, height;
  };
  for (const Side& over : {Side{"16385 wide", 16385, 1}, Side{"16385 tall", 1, 16385}}) {
    TempTiff file(make_options(over.width, over.height, 8), Bytes(16385, 0));
    auto picture = decode_path(file.path());
    ASSERT_FALSE(picture.ok()) << over.what;
    EXPECT_EQ(picture.error(), TEXT_SIZE_LIMIT) << over.what;
  }
  TempTiff widest(make_options(16384, 1, 8), Bytes(16384, 7));
  auto picture = decode_path(widest.path());
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->image.width, 16384u);
}

TEST(TiffLimits, SixteenBitStripBeyondTheAllowanceIsRefused) {
  // 16384 x 4097 grey 16-bit in one Deflate strip: 134,250,496 bytes decoded, over 128 MiB.
  TiffOptions options = make_options(16384, 4097, 16);
  options.compression = COMPRESSION_ADOBE_DEFLATE;
  TempTiff file(options, Bytes(size_t{16384} * 4097 * 2, 0));
  ASSERT_LT(fs::file_size(file.path()), 1u << 20);
  auto picture = decode_path(file.path());
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.error(), TEXT_MEMORY_LIMIT);

  // 4000 rows (131,072,000 bytes decoded plus the small compressed strip) fit.
  TiffOptions fits = options;
  fits.height = 4000;
  TempTiff smaller(fits, Bytes(size_t{16384} * 4000 * 2, 0));
  auto decoded = decode_path(smaller.path());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->image.height, 4000u);
}

// A 1 x 1 grey TIFF whose directory also holds `tags` private BYTE tags of `tag_bytes` each. The
// tag data lies in a hole of a sparse file, so the test costs no disk space.
fs::path tiff_with_large_tags(const fs::path& path, uint32_t tags, uint32_t tag_bytes) {
  Bytes out = {'I', 'I', 42, 0, 16, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};  // header, the pixel
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t count = 9 + tags;
  const uint32_t data_start = 16 + 2 + 12 * count + 4;
  // ImageWidth, ImageLength, BitsPerSample, Compression, Photometric, StripOffsets,
  // SamplesPerPixel, RowsPerStrip, StripByteCounts; then the private tags (TIFF 6.0 section 2).
  const uint32_t entries[9][4] = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8},
                                  {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, 8},
                                  {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, 1}};
  put16(count);
  for (const auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(e[2]);
    put32(e[3]);
  }
  for (uint32_t i = 0; i < tags; ++i) {
    put16(65000 + i);
    put16(1);  // BYTE
    put32(tag_bytes);
    put32(data_start + i * tag_bytes);
  }
  put32(0);  // no next directory
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  fs::resize_file(path, data_start + uint64_t{tags} * tag_bytes);
  return path;
}

// libtiff keeps the data of every tag of the directory in memory; together it may not pass the
// allowance, however small the picture.
TEST(TiffLimits, DirectoryDataCountsAgainstTheAllowance) {
  const fs::path dir = fs::path(testing::TempDir());
  const std::string stem = "orvane_tiff_tags_" + std::to_string(::getpid());
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  };
  const Remove within{tiff_with_large_tags(dir / (stem + "_within.tif"), 2, 40'000'000)};
  const Remove beyond{tiff_with_large_tags(dir / (stem + "_beyond.tif"), 4, 40'000'000)};
  auto decoded = decode_path(within.path);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->image.pixels, (Bytes{0x80, 0x80, 0x80, 255}));
  auto refused = decode_path(beyond.path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), TEXT_MEMORY_LIMIT);
}

TEST(TiffErrors, BrokenFilesGiveLibtiffsTextAndPrintNothing) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const Bytes whole = [] {
    std::ifstream in(CORPUS / "exampletiffs/shapes_lzw.tif", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  ASSERT_GT(whole.size(), 1000u);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"bad magic", {'I', 'I', 0x2B, 0x01, 0, 0, 0, 0}},
      {"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}},
      {"directory past the end", {'M', 'M', 0, 42, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"cut in the pixel data", Bytes(whole.begin(), whole.begin() + 2000)},
  };
  for (const auto& [what, bytes] : cases) {
    FilePtr file(test_support::temporary_stream(), std::fclose);
    ASSERT_TRUE(file);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    MemoryBudget budget;
    auto picture = decode_tiff_file(file.get(), budget);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "")
        << what;
    ASSERT_FALSE(picture.ok()) << what;
    EXPECT_FALSE(picture.error().empty()) << what;
    EXPECT_EQ(budget.used(), 0u) << what;
  }
}

// ---- Files that end early ----

// A little-endian TIFF laid out as cameras and scanners write it: header, directory, then the pixel
// data, and last the colour map of a palette picture. 8-bit grey or palette, in strips of
// block_rows rows (the last strip holds what is left) or in block_rows x block_rows tiles.
Bytes tiff_directory_first(uint32_t width, uint32_t height, uint32_t block_rows, bool tiled,
                           bool palette) {
  const uint32_t across = tiled ? (width + block_rows - 1) / block_rows : 1;
  const uint32_t down = (height + block_rows - 1) / block_rows;
  const uint32_t blocks = across * down;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {{256, 4, 1, width},
                                {257, 4, 1, height},
                                {258, 3, 1, 8},
                                {259, 3, 1, 1},
                                {262, 3, 1, palette ? 3u : 1u}};
  const uint32_t directory_bytes = 2 + 13 * 12 + 4;  // room for up to 13 entries
  const uint32_t offsets_at = 8 + directory_bytes;
  const uint32_t counts_at = offsets_at + 4 * blocks;
  const uint32_t data_at = counts_at + 4 * blocks;
  std::vector<uint32_t> offsets, counts;
  Bytes data;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t x0 = tiled ? (b % across) * block_rows : 0;
    const uint32_t y0 = (b / across) * block_rows;
    const uint32_t rows = tiled ? block_rows : std::min(block_rows, height - y0);
    const uint32_t columns = tiled ? block_rows : width;
    offsets.push_back(data_at + static_cast<uint32_t>(data.size()));
    for (uint32_t y = y0; y < y0 + rows; ++y) {
      for (uint32_t x = x0; x < x0 + columns; ++x) data.push_back(static_cast<uint8_t>(x + 3 * y));
    }
    counts.push_back(static_cast<uint32_t>(data.size()) + data_at - offsets.back());
  }
  const uint32_t colormap_at = data_at + static_cast<uint32_t>(data.size());
  if (tiled) {
    entries.push_back({277, 3, 1, 1});
    if (palette) entries.push_back({320, 3, 3 * 256, colormap_at});
    entries.push_back({322, 3, 1, block_rows});
    entries.push_back({323, 3, 1, block_rows});
    entries.push_back({324, 4, blocks, blocks == 1 ? offsets[0] : offsets_at});
    entries.push_back({325, 4, blocks, blocks == 1 ? counts[0] : counts_at});
  } else {
    entries.push_back({273, 4, blocks, blocks == 1 ? offsets[0] : offsets_at});
    entries.push_back({277, 3, 1, 1});
    entries.push_back({278, 4, 1, block_rows});
    entries.push_back({279, 4, blocks, blocks == 1 ? counts[0] : counts_at});
    if (palette) entries.push_back({320, 3, 3 * 256, colormap_at});
  }
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    if (e.type == 3 && e.count == 1) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);  // no further directory
  out.resize(offsets_at, 0);
  for (uint32_t v : offsets) put32(v);
  for (uint32_t v : counts) put32(v);
  out.insert(out.end(), data.begin(), data.end());
  if (palette) {
    for (int channel = 0; channel < 3; ++channel) {
      for (uint32_t i = 0; i < 256; ++i) put16(channel == 0 ? i * 257 : channel == 1 ? 0 : 65535);
    }
  }
  return out;
}

Result<RasterPicture> decode_tiff_bytes(const Bytes& bytes) {
  FilePtr file(test_support::temporary_stream(), std::fclose);
  EXPECT_TRUE(file);
  if (!file) return make_error("no temporary file");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  MemoryBudget budget;
  testing::internal::CaptureStderr();
  auto picture = decode_tiff_file(file.get(), budget);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(budget.used(), 0u);
  return picture;
}

// Strips or tiles that come up short fail with libtiff's text, without the number libtiff prints
// when it has none (4294967295); the last strip's natural shortness is no damage; a palette picture
// whose colour map lies past the end fails instead of showing as grey.
TEST(TiffErrors, DataThatEndsEarlyIsRefused) {
  struct Layout {
    const char* name;
    bool tiled, palette;
  };
  const Layout layouts[] = {
      {"strips", false, false}, {"tiles", true, false}, {"palette strips", false, true}};
  for (const Layout& layout : layouts) {
    // 40 x 37 in strips of 16 rows (the last holds 5) or tiles of 16 x 16.
    const Bytes whole = tiff_directory_first(40, 37, 16, layout.tiled, layout.palette);
    auto intact = decode_tiff_bytes(whole);
    ASSERT_TRUE(intact.ok()) << layout.name << ": " << intact.error();
    ASSERT_EQ(intact->image.width, 40u);
    ASSERT_EQ(intact->image.height, 37u);
    // The bottom-right pixel, from the last (short) strip or the last tile: the value 39 + 3 * 36
    // is grey, or in the palette red = index, green 0, blue 255.
    const uint8_t* last = intact->image.pixels.data() + (size_t{37} * 40 - 1) * 4;
    EXPECT_EQ(last[0], 39 + 3 * 36) << layout.name;
    EXPECT_EQ(last[2], layout.palette ? 255 : 39 + 3 * 36) << layout.name;

    // The colour map comes last: a palette file cut anywhere in its data has lost it too.
    const size_t colormap_bytes = layout.palette ? 3 * 256 * 2 : 0;
    const size_t data_end = whole.size() - colormap_bytes;
    std::vector<std::pair<std::string, size_t>> cuts = {{"in the first block", 8 + 160 + 100},
                                                        {"in the last block", data_end - 3}};
    if (layout.palette) cuts.emplace_back("in the colour map", whole.size() - 100);
    for (const auto& [where, length] : cuts) {
      auto cut = decode_tiff_bytes(
          Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
      ASSERT_FALSE(cut.ok()) << layout.name << ", cut " << where;
      EXPECT_EQ(cut.error().find("4294967295"), std::string::npos) << cut.error();
      if (layout.palette) {
        EXPECT_EQ(cut.error(), "IO error during reading of \"ColorMap\"") << where;
      } else {
        EXPECT_TRUE(cut.error().starts_with("Read error; got "))
            << layout.name << ", " << where << ": " << cut.error();
      }
    }
  }
}

// A JPEG-compressed strip whose byte count says half of what it holds: libjpeg inside libtiff meets
// the end of its data and only warns (it would pad the rest with grey); that is the decode's error.
TEST(TiffErrors, JpegStripThatEndsEarlyIsRefused) {
  TiffOptions options = make_options(64, 48, 8);
  options.compression = COMPRESSION_JPEG;
  Bytes grey(64 * 48);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7 % 251);
  TempTiff file(options, grey);
  Bytes bytes = [&] {
    std::ifstream in(file.path(), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  ASSERT_TRUE(decode_tiff_bytes(bytes).ok());
  // libtiff writes this machine's byte order ("II" here); the directory lies where the header says.
  ASSERT_EQ(bytes[0], 'I');
  auto u16 = [&](size_t at) { return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t directory = u32(4);
  bool patched = false;
  for (uint32_t i = 0; i < u16(directory); ++i) {
    const size_t entry = directory + 2 + 12 * size_t{i};
    if (u16(entry) != TIFFTAG_STRIPBYTECOUNTS) continue;
    ASSERT_EQ(u32(entry + 4), 1u) << "one strip";
    const uint32_t half = (u16(entry + 2) == TIFF_SHORT ? u16(entry + 8) : u32(entry + 8)) / 2;
    bytes[entry + 8] = static_cast<uint8_t>(half);
    bytes[entry + 9] = static_cast<uint8_t>(half >> 8);
    if (u16(entry + 2) != TIFF_SHORT) {
      bytes[entry + 10] = static_cast<uint8_t>(half >> 16);
      bytes[entry + 11] = static_cast<uint8_t>(half >> 24);
    }
    patched = true;
  }
  ASSERT_TRUE(patched);
  auto cut = decode_tiff_bytes(bytes);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "Premature end of JPEG file");
}

// ---- Strips whose byte counts fall short ----

// A little-endian TIFF of width x height 8-bit RGB pixels (and samples - 3 unspecified extra
// samples), contiguous in one strip or one strip a plane (RowsPerStrip 2^31 + 1, more rows than
// the picture has), every strip counted `counted` bytes in StripByteCounts. The strips' counted
// bytes follow one another, then `tail` more bytes: reading past a count still finds data.
Bytes tiff_counted_strips(uint32_t width, uint32_t height, uint16_t samples, bool separate,
                          uint32_t counted, uint32_t tail) {
  const uint32_t strips = separate ? samples : 1;
  struct Entry {
    uint16_t tag, type;
    std::vector<uint32_t> values;
  };
  std::vector<Entry> entries = {{256, 4, {width}},
                                {257, 4, {height}},
                                {258, 3, std::vector<uint32_t>(samples, 8)},
                                {259, 3, {COMPRESSION_NONE}},
                                {262, 3, {PHOTOMETRIC_RGB}},
                                {273, 4, std::vector<uint32_t>(strips, 0)},
                                {277, 3, {samples}},
                                {278, 4, {2147483649u}},
                                {279, 4, std::vector<uint32_t>(strips, counted)},
                                {284, 3, {separate ? 2u : 1u}}};
  if (samples > 3)
    entries.push_back({338, 3, std::vector<uint32_t>(samples - 3u, EXTRASAMPLE_UNSPECIFIED)});
  const uint32_t directory_end = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  // Values of more than four bytes go after the directory, then the strips.
  uint32_t arrays = directory_end;
  for (const Entry& e : entries) {
    const uint32_t size = (e.type == 3 ? 2 : 4) * static_cast<uint32_t>(e.values.size());
    if (size > 4) arrays += size;
  }
  for (uint32_t s = 0; s < strips; ++s) entries[5].values[s] = arrays + s * counted;
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  Bytes after;
  auto put = [](Bytes& to, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(out, static_cast<uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) {
    const int size = e.type == 3 ? 2 : 4;
    put(out, e.tag, 2);
    put(out, e.type, 2);
    put(out, static_cast<uint32_t>(e.values.size()), 4);
    if (e.values.size() * static_cast<size_t>(size) <= 4) {
      for (uint32_t v : e.values) put(out, v, size);
      for (size_t i = e.values.size() * static_cast<size_t>(size); i < 4; ++i) out.push_back(0);
    } else {
      put(out, directory_end + static_cast<uint32_t>(after.size()), 4);
      for (uint32_t v : e.values) put(after, v, size);
    }
  }
  put(out, 0, 4);  // no next directory
  out.insert(out.end(), after.begin(), after.end());
  EXPECT_EQ(out.size(), arrays);
  for (uint64_t i = 0; i < uint64_t{strips} * counted + tail; ++i)
    out.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  return out;
}

// What libtiff itself says of a file it reads mapped into memory ("r"): the first warning as it
// reads the directory, and the first error as it reads strip 0 (where a mapped file has the
// strip's rows measured against StripByteCounts).
struct LibtiffSays {
  std::string warning;
  std::string error;
};
LibtiffSays libtiff_mapped_read(const fs::path& path) {
  LibtiffSays says;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  const auto keep_first = [](TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* kept = static_cast<std::string*>(user);
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, ap);
    if (kept->empty()) *kept = line;
    return 1;
  };
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first, &says.error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keep_first, &says.warning);
  TIFF* tif = TIFFOpenExt(orvane::path_to_utf8(path).c_str(), "r", options.get());
  EXPECT_NE(tif, nullptr) << says.error;
  if (tif == nullptr) return says;
  Bytes strip(static_cast<size_t>(TIFFStripSize(tif)));
  TIFFReadEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tif);
  return says;
}

// libtiff, handed a buffer for a whole uncompressed strip, fills it from the strip's offset
// without looking at StripByteCounts (unless it has mapped the file), so a damaged file showed
// bytes of the strips after. Strips in several planes are refused with the error libtiff gives
// when it reads the file mapped; a picture in one strip, whose short count libtiff replaces by
// its own estimate with a warning, with the first words of that warning. Whole ones decode.
TEST(TiffErrors, StripsShorterThanTheirRowsAreRefusedWithLibtiffsText) {
  // 374 x 278: a plane of 8-bit samples is 103,972 bytes.
  constexpr uint32_t W = 374, H = 278, PLANE = W * H;
  enum class Refusal { None, ReadError, CountWarning };
  struct Case {
    const char* what;
    uint16_t samples;
    bool separate;
    uint32_t counted, tail;
    Refusal refusal;
  };
  const Case cases[] = {
      {"39 planes of 8062 counted bytes", 39, true, 8062, PLANE, Refusal::ReadError},
      {"one contiguous strip of 8062 counted bytes", 3, false, 8062, 3 * PLANE,
       Refusal::CountWarning},
      {"39 whole planes", 39, true, PLANE, 0, Refusal::None},
      {"one whole contiguous strip", 3, false, 3 * PLANE, 0, Refusal::None},
  };
  test_support::TempFolder folder;
  for (const Case& c : cases) {
    const Bytes data = tiff_counted_strips(W, H, c.samples, c.separate, c.counted, c.tail);
    const fs::path path = folder.write("strips.tif", data);
    testing::internal::CaptureStderr();
    auto picture = decode_path(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    if (c.refusal == Refusal::None) {
      ASSERT_TRUE(picture.ok()) << c.what << ": " << picture.error();
      EXPECT_EQ(picture->image.width, W);
      // Pixel 0 is the first byte of each of the three colour planes (or of the strip).
      const size_t at = data.size() - (c.separate ? size_t{c.samples} * PLANE : size_t{3} * PLANE);
      const size_t step = c.separate ? PLANE : 1;
      EXPECT_EQ(picture->image.pixels[0], data[at]) << c.what;
      EXPECT_EQ(picture->image.pixels[1], data[at + step]) << c.what;
      EXPECT_EQ(picture->image.pixels[2], data[at + 2 * step]) << c.what;
      continue;
    }
    ASSERT_FALSE(picture.ok()) << c.what << ": shown from bytes of other strips";
    const LibtiffSays libtiff = libtiff_mapped_read(path);
    if (c.refusal == Refusal::ReadError) {
      EXPECT_FALSE(libtiff.error.empty()) << c.what;
      EXPECT_EQ(picture.error(), libtiff.error) << c.what;
    } else {
      EXPECT_EQ(picture.error(), "Bogus \"StripByteCounts\" field") << c.what;
      EXPECT_TRUE(libtiff.warning.starts_with(picture.error()))
          << c.what << ": " << libtiff.warning;
    }
  }
}

// ---- Strips decoded side by side ------------------------------------------------------------

// A 1600 x 1400 photo-like 8-bit RGB(A) picture (2.2 megapixels, enough for its strips to be
// decoded on several threads) in strips of 16 rows, written with libtiff.
Bytes striped_tiff(const fs::path& path, uint16_t compression, bool alpha) {
  constexpr uint32_t kWidth = 1600;
  constexpr uint32_t kHeight = 1400;
  const uint16_t samples = alpha ? 4 : 3;
  TIFF* tif = TIFFOpen(orvane::path_to_utf8(path).c_str(), "w");
  EXPECT_NE(tif, nullptr);
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  if (alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  Bytes row(size_t{kWidth} * samples);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = row.data() + size_t{x} * samples;
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 37.0) * std::cos(y / 23.0));
      p[1] = static_cast<uint8_t>((x ^ y) & 0xff);
      p[2] = static_cast<uint8_t>((x * 7 + y * 3) & 0xff);
      if (alpha) p[3] = static_cast<uint8_t>(x * 255 / kWidth);
    }
    EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same bytes through a stream without a descriptor, which is read on one thread only.
Result<RasterPicture> decode_on_one_thread(Bytes bytes) {
  FilePtr stream(orvane::test_support::memory_stream(bytes.data(), bytes.size()), std::fclose);
  EXPECT_TRUE(stream);
  if (!stream) return make_error("no stream");
  MemoryBudget budget;
  auto picture = decode_tiff_file(stream.get(), budget);
  EXPECT_EQ(budget.used(), 0u);
  return picture;
}

TEST(TiffStrips, DecodedSideBySideTheyGiveTheOneThreadPicture) {
  struct Case {
    const char* name;
    uint16_t compression;
    bool alpha;
  };
  const Case cases[] = {{"none", COMPRESSION_NONE, false},
                        {"lzw", COMPRESSION_LZW, false},
                        {"lzw with alpha", COMPRESSION_LZW, true},
                        {"deflate", COMPRESSION_ADOBE_DEFLATE, false},
                        {"packbits with alpha", COMPRESSION_PACKBITS, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path =
        fs::path(testing::TempDir()) / ("orvane_strips_" + std::to_string(::getpid()) + ".tif");
    const Bytes bytes = striped_tiff(path, c.compression, c.alpha);
    const RgbaImage together = decode_ok(path);
    std::error_code ec;
    fs::remove(path, ec);
    auto alone = decode_on_one_thread(bytes);
    ASSERT_TRUE(alone.ok()) << alone.error();
    ASSERT_EQ(together.width, 1600u);
    ASSERT_EQ(together.height, 1400u);
    EXPECT_EQ(max_difference(together, alone->image), 0);
    EXPECT_TRUE(together.pixels == alone->image.pixels);
  }
}

// Two damaged strips far apart, in bands of different threads: the text is that of the first,
// as the one-thread decode gives it.
TEST(TiffStrips, ADamagedStripFailsWithTheTextOfTheFirstOne) {
  const fs::path path =
      fs::path(testing::TempDir()) / ("orvane_strips_bad_" + std::to_string(::getpid()) + ".tif");
  Bytes bytes = striped_tiff(path, COMPRESSION_LZW, false);
  ASSERT_FALSE(bytes.empty());
  // Where strips 20 and 80 lie, read back with libtiff.
  std::vector<std::pair<uint64_t, uint64_t>> damaged;
  if (TIFF* tif = TIFFOpen(orvane::path_to_utf8(path).c_str(), "r")) {
    for (uint32_t strip : {20u, 80u}) {
      damaged.emplace_back(TIFFGetStrileOffset(tif, strip), TIFFGetStrileByteCount(tif, strip));
    }
    TIFFClose(tif);
  }
  ASSERT_EQ(damaged.size(), 2u);
  // Each begins with the LZW codes Clear (256) and End of Information (257), 9 bits each: the
  // strip ends after no data, and libtiff says at which row.
  for (const auto& [offset, count] : damaged) {
    ASSERT_GE(count, 3u);
    bytes[offset] = 0x80;
    bytes[offset + 1] = 0x40;
    bytes[offset + 2] = 0x40;
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  testing::internal::CaptureStderr();
  auto together = decode_path(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::error_code ec;
  fs::remove(path, ec);
  auto alone = decode_on_one_thread(bytes);
  ASSERT_FALSE(alone.ok());
  ASSERT_FALSE(together.ok());
  EXPECT_EQ(together.error(), alone.error());
  EXPECT_NE(together.error().find("scanline 320 "), std::string::npos) << together.error();
}

}  // namespace
}  // namespace orvane::decode
