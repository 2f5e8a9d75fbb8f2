// The ICO path end to end: real icons against their reference PNGs (decoded here with libspng),
// PNG payloads of every colour type, bitmap payloads with AND masks, the payload checks and the
// whole-file limit. Small icons are built in the test; real files come from the shared corpus.
#include <gtest/gtest.h>
#include <spng.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/path.hpp"
#include "common/corpus.hpp"
#include "common/system_texts.hpp"
#include "common/temp_folder.hpp"
#include "decode/decode.hpp"
#include "decode/formats/dib/ico.hpp"
#include "decode/formats/dib/ico_directory.hpp"
#include "decode/formats/dib/ico_payload.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/open_file.hpp"
#include "decode/recording_sink.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path ICO_DIR = test_support::corpus_path("ico/rust-ico");
const fs::path PNGSUITE_DIR = test_support::corpus_path("pngsuite/png");

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put_u16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
uint32_t get_u32(const Bytes& in, size_t at) {
  return static_cast<uint32_t>(in[at] | (in[at + 1] << 8) | (in[at + 2] << 16)) |
         (static_cast<uint32_t>(in[at + 3]) << 24);
}

struct Entry {
  uint8_t width;
  uint8_t height;
  uint16_t planes;
  uint16_t bpp;
  Bytes payload;
};

// An icon file with the entries in order and their payloads after the directory.
Bytes make_icon(const std::vector<Entry>& entries) {
  Bytes out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, static_cast<uint16_t>(entries.size()));
  auto offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    out.insert(out.end(), {e.width, e.height, 0, 0});
    put_u16(out, e.planes);
    put_u16(out, e.bpp);
    put_u32(out, static_cast<uint32_t>(e.payload.size()));
    put_u32(out, offset);
    offset += static_cast<uint32_t>(e.payload.size());
  }
  for (const Entry& e : entries) out.insert(out.end(), e.payload.begin(), e.payload.end());
  return out;
}

// A BITMAPINFOHEADER bitmap as an icon stores it: height counts colour and mask rows, rows bottom
// up, each padded to 4 bytes. `rows` holds the colour rows top first, already packed for `bpp`;
// `mask` holds one string of '0'/'1' per row, top first ('1' = transparent).
Bytes make_dib(int32_t width, int32_t height_field, uint16_t planes, uint16_t bpp,
               const Bytes& palette_bgra, const std::vector<Bytes>& rows,
               const std::vector<std::string>& mask) {
  Bytes out;
  put_u32(out, 40);
  put_u32(out, static_cast<uint32_t>(width));
  put_u32(out, static_cast<uint32_t>(height_field));
  put_u16(out, planes);
  put_u16(out, bpp);
  put_u32(out, 0);  // BI_RGB
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, static_cast<uint32_t>(palette_bgra.size() / 4));
  put_u32(out, 0);
  out.insert(out.end(), palette_bgra.begin(), palette_bgra.end());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    Bytes padded = *row;
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    out.insert(out.end(), padded.begin(), padded.end());
  }
  for (auto row = mask.rbegin(); row != mask.rend(); ++row) {
    Bytes bits((row->size() + 31) / 32 * 4, 0);
    for (size_t x = 0; x < row->size(); ++x) {
      if ((*row)[x] == '1') bits[x / 8] = static_cast<uint8_t>(bits[x / 8] | (0x80 >> (x % 8)));
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes rgba;
};

// The reference decode: libspng straight to RGBA8 with tRNS applied.
Picture decode_reference_png(const Bytes& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  Picture out;
  EXPECT_EQ(spng_set_png_buffer(ctx.get(), png.data(), png.size()), 0);
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  size_t size = 0;
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
  out.rgba.resize(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS),
            0);
  out.width = ihdr.width;
  out.height = ihdr.height;
  return out;
}

using CollectingSink = testing::RecordingSink;

using TempDir = test_support::TempFolder;

struct IconOutcome {
  std::optional<std::string> error;
  std::vector<DecodedImage> frames;
};

IconOutcome run_decode_icon(const fs::path& path, uint64_t max_side = 16384) {
  CollectingSink sink;
  IconOutcome outcome;
  outcome.error = decode_icon(DecodeJob{path, 1.0f, max_side}, sink);
  outcome.frames = std::move(sink.frames);
  return outcome;
}

Result<RgbaImage> decode_built_icon(const Bytes& file) {
  auto stream = extract_best_icon(file);
  if (!stream) return std::move(stream).take_error();
  MemoryBudget budget(ICON_DECODE_ALLOWANCE);
  return decode_icon_stream(stream.value(), budget);
}

// ---- Real icons against the reference PNG of the chosen entry ----

struct CorpusCase {
  const char* icon;
  uint32_t chosen_index;
  const char* reference;
};

class IcoCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(IcoCorpus, ChosenEntryDecodesToItsReference) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const CorpusCase& c = GetParam();
  const Bytes file = read_file(ICO_DIR / c.icon);
  ASSERT_GE(file.size(), 6u + 16u * (c.chosen_index + 1));

  // The reader picks the entry whose reference the corpus names: the rebuilt stream carries that
  // entry's data.
  auto stream = extract_best_icon(file);
  ASSERT_TRUE(stream.ok()) << stream.error();
  const size_t entry_at = 6 + 16 * size_t{c.chosen_index};
  const uint32_t size = get_u32(file, entry_at + 8);
  const uint32_t offset = get_u32(file, entry_at + 12);
  ASSERT_EQ(stream.value().size(), 22u + size);
  EXPECT_TRUE(std::equal(stream.value().begin() + 22, stream.value().end(), file.begin() + offset));

  const Picture reference = decode_reference_png(read_file(ICO_DIR / c.reference));
  const IconOutcome outcome = run_decode_icon(ICO_DIR / c.icon);
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  const DecodedImage& frame = outcome.frames[0];
  EXPECT_EQ(frame.width, reference.width);
  EXPECT_EQ(frame.height, reference.height);
  EXPECT_EQ(frame.source_width, reference.width);
  EXPECT_EQ(frame.source_height, reference.height);
  EXPECT_TRUE(frame.delay.is_zero());
  EXPECT_TRUE(frame.pixels == reference.rgba) << "pixels differ from " << c.reference;
}

INSTANTIATE_TEST_SUITE_P(
    RustIco, IcoCorpus,
    ::testing::Values(
        // Two 256 x 256 (byte 0) PNG entries at 32 bpp: the later one wins the tie.
        CorpusCase{"litexl.ico", 1, "litexl256x256.png"},
        // Bitmap entries with AND masks.
        CorpusCase{"ship.ico", 4, "ship128x128.png"}, CorpusCase{"wiki.ico", 0, "wiki48x48.png"}),
    [](const ::testing::TestParamInfo<CorpusCase>& param_info) {
      std::string name = param_info.param.icon;
      return name.substr(0, name.find('.'));
    });

TEST(IcoCorpusMask, EveryMaskedPixelOfTheShipIsTransparent) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  // ship.ico entry 4: 128 x 128 x 32 bitmap; the AND mask follows the 40-byte header and the
  // 128 x 128 x 4 colour bytes, 16 bytes a row, bottom row first.
  const Bytes file = read_file(ICO_DIR / "ship.ico");
  const uint32_t offset = get_u32(file, 6 + 16 * 4 + 12);
  const size_t mask_at = offset + 40 + 128 * 128 * 4;
  const IconOutcome outcome = run_decode_icon(ICO_DIR / "ship.ico");
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  const Bytes& rgba = outcome.frames[0].pixels;
  ASSERT_EQ(rgba.size(), 128u * 128u * 4u);
  size_t masked = 0;
  size_t opaque = 0;
  for (size_t y = 0; y < 128; ++y) {
    for (size_t x = 0; x < 128; ++x) {
      const uint8_t bits = file[mask_at + (127 - y) * 16 + x / 8];
      const uint8_t alpha = rgba[(y * 128 + x) * 4 + 3];
      if (bits & (0x80 >> (x % 8))) {
        ++masked;
        EXPECT_EQ(alpha, 0) << "masked pixel " << x << "," << y;
      } else if (alpha == 255) {
        ++opaque;
      }
    }
  }
  EXPECT_GT(masked, 1000u);
  EXPECT_GT(opaque, 1000u);
}

TEST(IcoCorpusFit, LargeEntryIsReducedToTheMaxSide) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const IconOutcome outcome = run_decode_icon(ICO_DIR / "litexl.ico", 100);
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].width, 100u);
  EXPECT_EQ(outcome.frames[0].height, 100u);
  EXPECT_EQ(outcome.frames[0].pixels.size(), 100u * 100u * 4u);
  EXPECT_EQ(outcome.frames[0].source_width, 256u);
  EXPECT_EQ(outcome.frames[0].source_height, 256u);
}

// ---- PNG payloads of every colour type ----

class IcoPngPayload : public ::testing::TestWithParam<const char*> {};

TEST_P(IcoPngPayload, DecodesLikeThePngItself) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  // PngSuite basic images are 32 x 32; each is wrapped as the only entry of a 32 x 32 icon.
  const Bytes png = read_file(PNGSUITE_DIR / GetParam());
  const Picture reference = decode_reference_png(png);
  ASSERT_EQ(reference.width, 32u);
  auto image = decode_built_icon(make_icon({{32, 32, 1, 32, png}}));
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->width, 32u);
  ASSERT_EQ(image->height, 32u);
  ASSERT_EQ(image->pixels.size(), reference.rgba.size());
  // libspng takes the high byte of 16-bit samples; allow a rounding decoder one step.
  const int tolerance = std::string(GetParam()).find("16") != std::string::npos ? 1 : 0;
  size_t differing = 0;
  for (size_t i = 0; i < reference.rgba.size(); ++i) {
    if (std::abs(int{image->pixels[i]} - int{reference.rgba[i]}) > tolerance) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, IcoPngPayload,
                         ::testing::Values("basn0g01.png", "basn0g02.png", "basn0g04.png",
                                           "basn0g08.png", "basn0g16.png", "basn2c08.png",
                                           "basn2c16.png", "basn3p01.png", "basn3p02.png",
                                           "basn3p04.png", "basn3p08.png", "basn4a08.png",
                                           "basn4a16.png", "basn6a08.png", "basn6a16.png",
                                           "basi0g08.png", "basi3p08.png", "basi6a08.png"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           std::string name = param_info.param;
                           return name.substr(0, name.find('.'));
                         });

// ---- Bitmap payloads with AND masks ----

TEST(IcoBitmapPayload, MaskedPixelsOfA24BitEntryGetAlphaZero) {
  // 3 x 2 at 24 bpp (rows padded from 9 to 12 bytes); mask bits on the top-left and bottom-right.
  const Bytes dib = make_dib(3, 4, 1, 24, {},
                             {{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00},
                              {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}},
                             {"100", "001"});
  auto image = decode_built_icon(make_icon({{3, 2, 1, 24, dib}}));
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->width, 3u);
  ASSERT_EQ(image->height, 2u);
  const Bytes expected = {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                          0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF, 0x90, 0x80, 0x70, 0x00};
  // Colour channels of transparent pixels carry no meaning; compare alpha everywhere and colour
  // where the pixel is visible.
  for (size_t px = 0; px < 6; ++px) {
    EXPECT_EQ(image->pixels[px * 4 + 3], expected[px * 4 + 3]) << "alpha of pixel " << px;
    if (expected[px * 4 + 3] != 0) {
      EXPECT_EQ(Bytes(image->pixels.begin() + static_cast<long>(px * 4),
                      image->pixels.begin() + static_cast<long>(px * 4 + 3)),
                Bytes(expected.begin() + static_cast<long>(px * 4),
                      expected.begin() + static_cast<long>(px * 4 + 3)))
          << "colour of pixel " << px;
    }
  }
}

TEST(IcoBitmapPayload, PalettedEntryWithMask) {
  // 4 x 1 at 4 bpp with a three-colour palette (BGRA order in the file); pixel 2 is masked.
  const Bytes palette = {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
  const Bytes dib = make_dib(4, 2, 1, 4, palette, {{0x12, 0x01}}, {"0010"});
  auto image = decode_built_icon(make_icon({{4, 1, 1, 4, dib}}));
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->pixels.size(), 16u);
  const Bytes visible = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0xFF};
  EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + 8), visible);
  EXPECT_EQ(image->pixels[11], 0);
  EXPECT_EQ(Bytes(image->pixels.begin() + 12, image->pixels.end()),
            (Bytes{0x00, 0x00, 0xFF, 0xFF}));
}

TEST(IcoBitmapPayload, ThirtyTwoBitEntryWithAlphaUsesItsAlpha) {
  // 3 x 1 at 32 bpp with alpha 0x80, 0x00 and 0xFF. As alpha-aware ICO readers do, the alpha
  // channel decides and the AND mask (set on pixels 1 and 2) is not consulted.
  const Bytes dib =
      make_dib(3, 2, 1, 32, {},
               {{0x01, 0x02, 0x03, 0x80, 0x04, 0x05, 0x06, 0x00, 0x07, 0x08, 0x09, 0xFF}}, {"011"});
  auto image = decode_built_icon(make_icon({{3, 1, 1, 32, dib}}));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->pixels,
            (Bytes{0x03, 0x02, 0x01, 0x80, 0x06, 0x05, 0x04, 0x00, 0x09, 0x08, 0x07, 0xFF}));
}

TEST(IcoBitmapPayload, ThirtyTwoBitEntryWithoutAlphaTakesTheMask) {
  // 3 x 1 at 32 bpp whose alpha bytes are all zero (pre-alpha icons): the AND mask gives the
  // transparency, so only the masked middle pixel is transparent.
  const Bytes dib =
      make_dib(3, 2, 1, 32, {},
               {{0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x00, 0x07, 0x08, 0x09, 0x00}}, {"010"});
  auto image = decode_built_icon(make_icon({{3, 1, 1, 32, dib}}));
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->pixels.size(), 12u);
  EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + 4),
            (Bytes{0x03, 0x02, 0x01, 0xFF}));
  EXPECT_EQ(image->pixels[7], 0);
  EXPECT_EQ(Bytes(image->pixels.begin() + 8, image->pixels.end()), (Bytes{0x09, 0x08, 0x07, 0xFF}));
}

// ---- Payload checks ----

// A minimal PNG: signature and IHDR of the given size, grey 8-bit (no image data follows).
Bytes png_header_only(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  out.insert(out.end(), {8, 0, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

Bytes truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes header_only_dib(int32_t width, int32_t height_field, uint16_t planes, uint16_t bpp) {
  return make_dib(width, height_field, planes, bpp, {}, {}, {});
}

struct PayloadFailure {
  const char* name;
  Bytes icon;
  std::string expected_text;
};

class IcoPayloadFailure : public ::testing::TestWithParam<PayloadFailure> {};

TEST_P(IcoPayloadFailure, GivesTheDecoderText) {
  auto image = decode_built_icon(GetParam().icon);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), GetParam().expected_text);
}

INSTANTIATE_TEST_SUITE_P(
    Payload, IcoPayloadFailure,
    ::testing::Values(
        PayloadFailure{"png_shorter_than_header",
                       make_icon({{16, 16, 1, 32, truncated(png_header_only(16, 16), 20)}}),
                       TEXT_ICO_PNG_TOO_SHORT},
        PayloadFailure{"png_smaller_than_entry",
                       make_icon({{32, 32, 1, 32, png_header_only(16, 16)}}),
                       "Entry 32x32 and PNG 16x16 dimensions do not match!"},
        PayloadFailure{"png_larger_than_256_entry",
                       make_icon({{0, 0, 1, 32, png_header_only(4000, 3000)}}),
                       "Entry 256x256 and PNG 4000x3000 dimensions do not match!"},
        PayloadFailure{"bitmap_two_planes",
                       make_icon({{1, 1, 1, 32, header_only_dib(1, 2, 2, 32)}}),
                       TEXT_ICO_TOO_MANY_PLANES},
        PayloadFailure{"entry_two_planes", make_icon({{1, 1, 2, 32, header_only_dib(1, 2, 1, 32)}}),
                       TEXT_ICO_TOO_MANY_PLANES},
        PayloadFailure{"bitmap_7_bits", make_icon({{1, 1, 1, 32, header_only_dib(1, 2, 1, 7)}}),
                       TEXT_ICO_TOO_MANY_BITS},
        PayloadFailure{"bitmap_64_bits", make_icon({{1, 1, 1, 32, header_only_dib(1, 2, 1, 64)}}),
                       TEXT_ICO_TOO_MANY_BITS},
        PayloadFailure{"entry_300_bits", make_icon({{1, 1, 1, 300, header_only_dib(1, 2, 1, 32)}}),
                       TEXT_ICO_TOO_MANY_BITS},
        PayloadFailure{"bitmap_narrower_than_entry",
                       make_icon({{16, 16, 1, 32, header_only_dib(8, 32, 1, 32)}}),
                       TEXT_ICO_SIZE_MISMATCH},
        PayloadFailure{"bitmap_height_without_mask_rows",
                       make_icon({{16, 16, 1, 32, header_only_dib(16, 16, 1, 32)}}),
                       TEXT_ICO_SIZE_MISMATCH},
        PayloadFailure{"bitmap_top_down",
                       make_icon({{16, 16, 1, 32, header_only_dib(16, -32, 1, 32)}}),
                       TEXT_ICO_SIZE_MISMATCH},
        PayloadFailure{"bitmap_256_entry_of_255",
                       make_icon({{0, 0, 1, 32, header_only_dib(255, 512, 1, 32)}}),
                       TEXT_ICO_SIZE_MISMATCH}),
    [](const ::testing::TestParamInfo<PayloadFailure>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(IcoCorpusPayload, Real512PngInA256EntryGivesTheDecoderText) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  // litexl.ico entry 0 claims 256 x 256 but holds a 512 x 512 PNG; it is made the only entry.
  const Bytes file = read_file(ICO_DIR / "litexl.ico");
  ASSERT_GE(file.size(), 6u + 16u);
  const uint32_t size = get_u32(file, 6 + 8);
  const uint32_t offset = get_u32(file, 6 + 12);
  ASSERT_LE(size_t{offset} + size, file.size());
  auto image = decode_built_icon(
      make_icon({{0, 0, 1, 32, Bytes(file.begin() + offset, file.begin() + offset + size)}}));
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), "Entry 256x256 and PNG 512x512 dimensions do not match!");
}

// An OS/2 2.x bitmap header (16 bytes: size, width, height, planes, bit count) and nothing else.
Bytes os2_short_header(uint32_t width, uint32_t height_field) {
  Bytes out;
  put_u32(out, 16);
  put_u32(out, width);
  put_u32(out, height_field);
  put_u16(out, 1);
  put_u16(out, 32);
  return out;
}

uint64_t peak_resident_kib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<uint64_t>(counters.PeakWorkingSetSize) / 1024u;
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss);
#endif
}

TEST(IcoPayload, HugeBitmapHeaderIsRefusedBeforeAnyAllocation) {
  // A 16 x 16 entry whose 16-byte header claims 16384 x 16384 pixels (a fuzzer find): refused on
  // its sides, without the 1 GiB picture buffer ever being made.
  const uint64_t before = peak_resident_kib();
  auto image = decode_built_icon(make_icon({{16, 16, 1, 32, os2_short_header(16384, 32768)}}));
  const uint64_t after = peak_resident_kib();
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), TEXT_ICO_SIZE_MISMATCH);
  EXPECT_LT(after - before, 64u * 1024u)
      << "peak resident size grew by " << (after - before) << " KiB";
}

TEST(IcoPayload, TruncatedBitmapFailsWithoutAFrame) {
  // A valid 16 x 16 x 32 header whose pixel rows are missing: the bitmap decoder's own text.
  TempDir dir;
  const fs::path path =
      dir.write("cut.ico", make_icon({{16, 16, 1, 32, header_only_dib(16, 32, 1, 32)}}));
  const IconOutcome outcome = run_decode_icon(path);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_FALSE(outcome.error->empty());
  EXPECT_TRUE(outcome.frames.empty());
}

// ---- The whole-file limit and reading ----

// Bytes this process has passed through read(2) and friends so far.
uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

fs::path sparse_file(const TempDir& dir, const std::string& name, uint64_t size) {
  const fs::path path = dir.write(name);
  fs::resize_file(path, size);
  return path;
}

TEST(IcoFile, OversizedFileIsRefusedWithoutBeingRead) {
#ifdef _WIN32
  GTEST_SKIP() << "the byte count comes from Linux's /proc/self/io, which under Wine also counts "
                  "Wine's own reads and misses some of the program's";
#endif
  TempDir dir;
  const fs::path path = sparse_file(dir, "big.ico", 16'777'217);
  const uint64_t before = bytes_read_by_process();
  const IconOutcome outcome = run_decode_icon(path);
  const uint64_t after = bytes_read_by_process();
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(*outcome.error, TEXT_ICO_FILE_TOO_LARGE);
  EXPECT_TRUE(outcome.frames.empty());
  // Only the first /proc/self/io read itself (about 100 bytes) lies between the two counts.
  EXPECT_LT(after - before, 4096u);
}

TEST(IcoFile, FileOfExactlyTheLimitIsReadAndChecked) {
  // The same measurement sees the read of an allowed file: 16 MiB of zeros, not an icon header.
#ifdef _WIN32
  GTEST_SKIP() << "the byte count comes from Linux's /proc/self/io, which under Wine also counts "
                  "Wine's own reads and misses some of the program's";
#endif
  TempDir dir;
  const fs::path path = sparse_file(dir, "limit.ico", 16'777'216);
  const uint64_t before = bytes_read_by_process();
  const IconOutcome outcome = run_decode_icon(path);
  const uint64_t after = bytes_read_by_process();
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(*outcome.error, TEXT_ICO_BAD_HEADER);
  EXPECT_GE(after - before, 16'777'216u);
}

TEST(IcoFile, DirectoryAndImageTextsReachTheCaller) {
  TempDir dir;
  const IconOutcome directory = run_decode_icon(dir.write("dir.ico", {0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(directory.error.value_or(""), TEXT_ICO_BAD_DIRECTORY);
  EXPECT_TRUE(directory.frames.empty());
  Bytes cut = make_icon({{16, 16, 1, 32, Bytes(100, 0)}});
  cut.resize(cut.size() - 1);
  const IconOutcome image = run_decode_icon(dir.write("cut.ico", cut));
  EXPECT_EQ(image.error.value_or(""), TEXT_ICO_BAD_IMAGE);
  EXPECT_TRUE(image.frames.empty());
}

TEST(IcoFile, OperatingSystemErrorsBecomeTheirText) {
  TempDir dir;
  EXPECT_EQ(run_decode_icon(dir.path() / "missing.ico").error.value_or(""),
            test_support::text_file_not_found());
  fs::create_directory(dir.path() / "folder.ico");
  EXPECT_EQ(run_decode_icon(dir.path() / "folder.ico").error.value_or(""),
            test_support::text_folder_as_file());
}

#ifdef _WIN32
TEST(IcoFile, DeviceIsRefusedWithoutBlocking) {
  // No named pipe can live in a folder on Windows; a device name is the same kind of trap.
  EXPECT_EQ(run_decode_icon(fs::path(L"\\\\.\\NUL")).error.value_or(""), TEXT_NOT_A_REGULAR_FILE);
}
#else
TEST(IcoFile, FifoIsRefusedWithoutBlocking) {
  TempDir dir;
  const fs::path path = dir.path() / "pipe.ico";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(run_decode_icon(path).error.value_or(""), TEXT_NOT_A_REGULAR_FILE);
}
#endif

// ---- ICO content on the raster path ----

TEST(IcoRaster, IconNamedPngShowsTheSameBestEntry) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  TempDir dir;
  const fs::path renamed = dir.write("icon.png", read_file(ICO_DIR / "ship.ico"));
  const Picture reference = decode_reference_png(read_file(ICO_DIR / "ship128x128.png"));

  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(orvane::open_stdio_file(renamed, "rb"),
                                                          std::fclose);
  ASSERT_NE(file, nullptr);
  MemoryBudget budget;
  auto picture = decode_ico_file(file.get(), budget);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->orientation, 1);
  EXPECT_EQ(picture->image.width, 128u);
  EXPECT_TRUE(picture->image.pixels == reference.rgba);

  CollectingSink sink;
  EXPECT_FALSE(decode_picture(DecodeJob{renamed, 1.0f, 16384}, sink).has_value());
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_TRUE(sink.frames[0].pixels == reference.rgba);
}

TEST(IcoRaster, WholeFileIsChargedToTheBudget) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  TempDir dir;
  const fs::path path = dir.write("icon.bin", read_file(ICO_DIR / "wiki.ico"));
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(orvane::open_stdio_file(path, "rb"),
                                                          std::fclose);
  ASSERT_NE(file, nullptr);
  MemoryBudget small(8192);
  auto picture = decode_ico_file(file.get(), small);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.error(), TEXT_MEMORY_LIMIT);
  EXPECT_EQ(small.used(), 0u);
}

}  // namespace
}  // namespace orvane::decode
