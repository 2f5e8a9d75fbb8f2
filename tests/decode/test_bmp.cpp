// The BMP decoder against bmpsuite 2.8 (g/ good, q/ questionable, b/ bad; reference PNGs decoded
// here with libspng) and against small files built byte by byte in the test.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "common/corpus.hpp"
#include "decode/formats/dib/dib.hpp"
#include "decode/raster_picture.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path SUITE = test_support::corpus_path("bmp/bmpsuite");

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<RgbaImage> decode_reference_png(const fs::path& path) {
  const Bytes data = read_bytes(path);
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx || spng_set_png_buffer(ctx.get(), data.data(), data.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
    return std::nullopt;
  }
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.pixels.resize(size);
  if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) !=
      0) {
    return std::nullopt;
  }
  return image;
}

// Equal pixels (within `tolerance` per channel); the colour of a pixel that both leave fully
// transparent does not count.
bool same_picture(const RgbaImage& a, const RgbaImage& b, int tolerance = 0) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
    return false;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    if (a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0) continue;
    for (size_t c = 0; c < 4; ++c) {
      if (std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}) > tolerance) return false;
    }
  }
  return true;
}

// The decode through the raster entry point (open file) and through decode_dib (memory) must agree.
Result<RgbaImage> decode_both_ways(const fs::path& path) {
  MemoryBudget file_budget;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(orvane::open_stdio_file(path, "rb"),
                                                       std::fclose);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return make_error("cannot open " + path.string());
  }
  auto from_file = decode_bmp_file(file.get(), file_budget);
  EXPECT_EQ(file_budget.used(), 0u) << "working memory not given back: " << path;
  const Bytes bytes = read_bytes(path);
  MemoryBudget memory_budget;
  auto from_memory = decode_dib(bytes, DibMode::File, memory_budget);
  EXPECT_EQ(from_file.ok(), from_memory.ok()) << path;
  if (from_file.ok() && from_memory.ok()) {
    EXPECT_TRUE(same_picture(from_file->image, *from_memory)) << path;
    EXPECT_EQ(from_file->orientation, 1);
    return std::move(from_memory).value();
  }
  if (!from_file.ok() && !from_memory.ok()) {
    EXPECT_EQ(from_file.error(), from_memory.error());
  }
  return from_memory;
}

struct SuiteEntry {
  std::string file;                     // e.g. "g/pal8.bmp"
  std::vector<std::string> references;  // "reference/pal8.png", any of which is acceptable
};

// Rows of bmpsuite's MANIFEST.tsv: file, ..., reference ("A or B") in the eighth column.
std::vector<SuiteEntry> suite_entries(const std::string& folder) {
  std::ifstream in(test_support::corpus_path("bmp/MANIFEST.tsv"));
  std::vector<SuiteEntry> entries;
  std::string line;
  const std::string prefix = "bmpsuite/" + folder + "/";
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    std::string column;
    while (std::getline(fields, column, '\t')) columns.push_back(column);
    if (columns.empty() || columns[0].rfind(prefix, 0) != 0) continue;
    SuiteEntry entry{columns[0].substr(9), {}};
    if (columns.size() > 7) {
      std::string refs = columns[7];
      for (size_t pos; (pos = refs.find(" or ")) != std::string::npos; refs.erase(0, pos + 4)) {
        entry.references.push_back(refs.substr(0, pos));
      }
      if (!refs.empty()) entry.references.push_back(refs);
    }
    entries.push_back(entry);
  }
  return entries;
}

// Where two pictures first differ, for failure messages.
std::string first_difference(const RgbaImage& got, const RgbaImage& want) {
  std::ostringstream out;
  if (got.width != want.width || got.height != want.height) {
    out << got.width << "x" << got.height << " instead of " << want.width << "x" << want.height;
    return out.str();
  }
  for (size_t i = 0; i < got.pixels.size(); i += 4) {
    if (got.pixels[i + 3] == 0 && want.pixels[i + 3] == 0) continue;
    if (std::equal(got.pixels.begin() + static_cast<long>(i),
                   got.pixels.begin() + static_cast<long>(i + 4),
                   want.pixels.begin() + static_cast<long>(i))) {
      continue;
    }
    out << "pixel (" << i / 4 % got.width << ", " << i / 4 / got.width << ") is";
    for (size_t c = 0; c < 4; ++c) out << " " << int{got.pixels[i + c]};
    out << " instead of";
    for (size_t c = 0; c < 4; ++c) out << " " << int{want.pixels[i + c]};
    return out.str();
  }
  return "equal";
}

// The reference (among the acceptable ones) that the picture equals, or "" for none (then the
// failure message tells how the first one differs).
std::string matching_reference(const RgbaImage& image, const SuiteEntry& entry, int tolerance = 0) {
  std::string differences;
  for (const auto& ref : entry.references) {
    if (fs::path(ref).extension() != ".png") continue;
    auto expected = decode_reference_png(SUITE / ref);
    if (expected && same_picture(image, *expected, tolerance)) return ref;
    if (expected) differences += ref + ": " + first_difference(image, *expected) + "; ";
  }
  ADD_FAILURE() << entry.file << " matches no reference: " << differences;
  return "";
}

TEST(BmpSuite, EveryGoodFileMatchesOneOfItsReferences) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto entries = suite_entries("g");
  ASSERT_EQ(entries.size(), 27u);
  for (const auto& entry : entries) {
    auto image = decode_both_ways(SUITE / entry.file);
    ASSERT_TRUE(image.ok()) << entry.file << ": " << image.error();
    EXPECT_NE(matching_reference(*image, entry), "") << entry.file;
  }
}

// Questionable files: these are decoded and come within 1 per channel of one of their references
// (the references show the 8-bit source picture, so channels wider than 8 bits may round either
// way); rgb24prof2.bmp decodes with its stored channels (colour profiles are not applied); every
// other q/ file fails with a text of its own.
const std::set<std::string> QUESTIONABLE_DECODED = {
    "q/pal1p1.bmp",         "q/pal2.bmp",
    "q/pal2color.bmp",      "q/pal4rlecut.bmp",
    "q/pal4rletrns.bmp",    "q/pal8offs.bmp",
    "q/pal8os2-hs.bmp",     "q/pal8os2-sz.bmp",
    "q/pal8os2sp.bmp",      "q/pal8os2v2-16.bmp",
    "q/pal8os2v2-40sz.bmp", "q/pal8os2v2-sz.bmp",
    "q/pal8os2v2.bmp",      "q/pal8oversizepal.bmp",
    "q/pal8rlecut.bmp",     "q/pal8rletrns.bmp",
    "q/rgb16-231.bmp",      "q/rgb16-3103.bmp",
    "q/rgb16faketrns.bmp",  "q/rgb24largepal.bmp",
    "q/rgb24lprof.bmp",     "q/rgb24png.bmp",
    "q/rgb24prof.bmp",      "q/rgb24rle24.bmp",
    "q/rgb32-111110.bmp",   "q/rgb32-7187.bmp",
    "q/rgb32-xbgr.bmp",     "q/rgb32fakealpha.bmp",
    "q/rgb32h52.bmp",       "q/rgba16-1924.bmp",
    "q/rgba16-4444.bmp",    "q/rgba16-5551.bmp",
    "q/rgba32-1.bmp",       "q/rgba32-1010102.bmp",
    "q/rgba32-2.bmp",       "q/rgba32-61754.bmp",
    "q/rgba32-81284.bmp",   "q/rgba32abf.bmp",
    "q/rgba32h56.bmp",
};

TEST(BmpSuite, QuestionableFilesDecodeToAReferenceOrFailWithAText) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto entries = suite_entries("q");
  ASSERT_EQ(entries.size(), 43u);
  for (const auto& entry : entries) {
    auto image = decode_both_ways(SUITE / entry.file);
    if (QUESTIONABLE_DECODED.count(entry.file)) {
      ASSERT_TRUE(image.ok()) << entry.file << ": " << image.error();
      EXPECT_NE(matching_reference(*image, entry, 1), "") << entry.file;
    } else if (entry.file == "q/rgb24prof2.bmp") {
      ASSERT_TRUE(image.ok()) << image.error();
      EXPECT_EQ(image->width, 127u);
    } else {
      ASSERT_FALSE(image.ok()) << entry.file;
      EXPECT_FALSE(image.error().empty()) << entry.file;
    }
  }
}

// Channels of other widths than 8 are scaled exactly, with rounding: 5 bits of 31 give 255.
TEST(BmpSuite, MaskedChannelsScaleExactly) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  for (const char* name : {"q/rgb16-231.bmp", "g/rgb16.bmp", "g/rgb16-565.bmp"}) {
    auto image = decode_both_ways(SUITE / name);
    ASSERT_TRUE(image.ok()) << name;
    const std::string stem = fs::path(name).stem().string();
    auto expected = decode_reference_png(SUITE / "reference" / (stem + ".png"));
    ASSERT_TRUE(expected) << stem;
    EXPECT_TRUE(same_picture(*image, *expected))
        << name << ": " << first_difference(*image, *expected);
  }
}

// The RLE leniency: skipped pixels stay transparent black (the "trns" reference without -0/-b).
TEST(BmpSuite, RleSkippedPixelsAreTransparent) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  for (const char* name :
       {"q/pal4rletrns.bmp", "q/pal8rletrns.bmp", "q/pal4rlecut.bmp", "q/pal8rlecut.bmp"}) {
    auto image = decode_both_ways(SUITE / name);
    ASSERT_TRUE(image.ok()) << name;
    std::string stem = fs::path(name).stem().string();
    auto expected = decode_reference_png(SUITE / "reference" / (stem + ".png"));
    ASSERT_TRUE(expected);
    EXPECT_TRUE(same_picture(*image, *expected)) << name;
  }
}

// Bad files fail with a text, except those whose only fault is a field the decoder does not use
// (density, image size, file size) or that have a defined reading (an empty colour mask is a zero
// channel, an index past the palette is opaque black).
TEST(BmpSuite, BadFilesFailWithATextUnlessTheFaultIsHarmless) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const std::map<std::string, std::string> harmless = {
      {"b/baddens1.bmp", "reference/pal1.png"},       {"b/baddens2.bmp", "reference/pal1.png"},
      {"b/badbitssize.bmp", "reference/pal1.png"},    {"b/badfilesize.bmp", "reference/pal1.png"},
      {"b/rgb16-880.bmp", "reference/rgb16-880.png"}, {"b/pal8badindex.bmp", ""},
  };
  const auto entries = suite_entries("b");
  ASSERT_EQ(entries.size(), 20u);
  for (const auto& entry : entries) {
    auto image = decode_both_ways(SUITE / entry.file);
    auto it = harmless.find(entry.file);
    if (it == harmless.end()) {
      ASSERT_FALSE(image.ok()) << entry.file;
      EXPECT_FALSE(image.error().empty()) << entry.file;
      continue;
    }
    ASSERT_TRUE(image.ok()) << entry.file << ": " << image.error();
    if (!it->second.empty()) {
      auto expected = decode_reference_png(SUITE / it->second);
      ASSERT_TRUE(expected);
      EXPECT_TRUE(same_picture(*image, *expected)) << entry.file;
    }
  }
}

TEST(BmpSuite, IndicesPastThePaletteAreOpaqueBlack) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  // pal8badindex.bmp: 101 palette entries, pixel rows use indices up to 255.
  const Bytes bytes = read_bytes(SUITE / "b/pal8badindex.bmp");
  MemoryBudget budget;
  auto image = decode_dib(bytes, DibMode::File, budget);
  ASSERT_TRUE(image.ok()) << image.error();
  const uint32_t offset = static_cast<uint32_t>(bytes[10] | (bytes[11] << 8));
  const uint32_t stride = (image->width + 3) / 4 * 4;
  size_t past_palette = 0;
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) {
      const uint8_t index = bytes[offset + (image->height - 1 - y) * stride + x];
      const uint8_t* p = image->pixels.data() + (y * image->width + x) * 4;
      if (index >= 101) {
        ++past_palette;
        EXPECT_EQ(p[0] | p[1] | p[2], 0);
        EXPECT_EQ(p[3], 255);
      } else {
        const uint8_t* entry = bytes.data() + 54 + index * 4;
        EXPECT_EQ(p[0], entry[2]);
        EXPECT_EQ(p[1], entry[1]);
        EXPECT_EQ(p[2], entry[0]);
      }
    }
  }
  EXPECT_GT(past_palette, 0u);
}

}  // namespace
}  // namespace orvane::decode
