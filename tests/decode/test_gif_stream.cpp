// The animated GIF path on fixtures made here with giflib's encoder (gif_fixtures.hpp) or written
// out as commented bytes: loop counts, delays, composition, disposal, limits and error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "common/system_texts.hpp"
#include "decode/formats/gif/gif.hpp"
#include "decode/formats/gif/gif_stream.hpp"
#include "decode/gif_fixtures.hpp"
#include "decode/job.hpp"
#include "decode/raster_picture.hpp"
#include "decode/texts.hpp"

namespace orvane::gif_test {
namespace {

using decode::DecodeJob;
using decode::Delay;

constexpr uint64_t kLargeTexture = 16384;

const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const std::vector<Rgb> kFourColours = {kBlack, kRed, kGreen, kBlue};

constexpr std::array<uint8_t, 4> T{0, 0, 0, 0};
constexpr std::array<uint8_t, 4> R{255, 0, 0, 255};
constexpr std::array<uint8_t, 4> G{0, 255, 0, 255};
constexpr std::array<uint8_t, 4> B{0, 0, 255, 255};

struct Outcome {
  std::optional<std::string> error;
  std::vector<decode::DecodedImage> frames;
};

Outcome play(const std::vector<uint8_t>& bytes, size_t frame_limit = 1000,
             uint64_t max_side = kLargeTexture) {
  TempDir dir;
  const auto path = dir.write("fixture.gif", bytes);
  CollectingSink sink(frame_limit);
  Outcome outcome;
  outcome.error = decode::stream_gif(DecodeJob{path, 1.0f, max_side}, sink);
  outcome.frames = std::move(sink.frames);
  return outcome;
}

// Two frames of one pixel: red, then green.
FixtureGif two_frame_gif(std::optional<uint16_t> loop) {
  FixtureGif gif;
  gif.width = 1;
  gif.height = 1;
  gif.global_palette = kFourColours;
  gif.loop = loop;
  gif.images = {filled_image(0, 0, 1, 1, 1), filled_image(0, 0, 1, 1, 2)};
  return gif;
}

struct LoopCase {
  const char* name;
  std::optional<uint16_t> netscape_repeats;
  decode::GifLoopCount loop;
  size_t frames_delivered;  // with a sink that refuses after 40 frames
};

class GifLoopCount : public ::testing::TestWithParam<LoopCase> {};

TEST_P(GifLoopCount, ReadsTheExtensionAndPlaysThatManyPasses) {
  const LoopCase& c = GetParam();
  const auto bytes = encode_gif(two_frame_gif(c.netscape_repeats));
  TempDir dir;
  const auto path = dir.write("loop.gif", bytes);
  std::FILE* file = orvane::open_stdio_file(path, "rb");
  ASSERT_NE(file, nullptr);
  auto loop = decode::read_gif_loop_count(file);
  std::fclose(file);
  ASSERT_TRUE(loop.ok()) << loop.error();
  EXPECT_EQ(*loop, c.loop);

  const Outcome outcome = play(bytes, 40);
  EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), c.frames_delivered);
  for (size_t i = 0; i < outcome.frames.size(); ++i) {
    EXPECT_EQ(outcome.frames[i].pixels, i % 2 == 0 ? rgba({R}) : rgba({G})) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, GifLoopCount,
                         ::testing::Values(LoopCase{"absent", std::nullopt, {false, 0}, 2},
                                           LoopCase{"endless", uint16_t{0}, {true, 0}, 40},
                                           LoopCase{"two_repeats", uint16_t{2}, {false, 2}, 6}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(GifLoopCountReader, OnlyTheBlocksBeforeTheFirstImageCount) {
  // GIF89a, 1 x 1, global table of 2 (flags 0x80), image 1 x 1 (LZW size 2: clear, 0, end), then a
  // NETSCAPE2.0 extension with repeat count 5 after the image, then the trailer.
  // The GIF files in this file are laid out by hand, a block a line, out of clang-format's reach.
  // clang-format off
  const std::vector<uint8_t> bytes = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // header, screen descriptor
      0, 0, 0, 255, 255, 255,                                  // global colour table
      0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0,                         // image descriptor
      2, 2, 0x44, 0x01, 0,                                     // LZW data
      0x21, 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5, 0, 0,
      0x3b};
  // clang-format on
  TempDir dir;
  const auto path = dir.write("late-loop.gif", bytes);
  std::FILE* file = orvane::open_stdio_file(path, "rb");
  ASSERT_NE(file, nullptr);
  auto loop = decode::read_gif_loop_count(file);
  std::fclose(file);
  ASSERT_TRUE(loop.ok()) << loop.error();
  EXPECT_EQ(*loop, (decode::GifLoopCount{false, 0}));
  EXPECT_EQ(play(bytes).frames.size(), 1u);
}

TEST(GifDelays, ZeroBecomesTheDefaultAndHundredthsBecomeMilliseconds) {
  FixtureGif gif = two_frame_gif(std::nullopt);
  gif.images.push_back(filled_image(0, 0, 1, 1, 3));
  gif.images[0].delay = 0;
  gif.images[1].delay = 1;
  gif.images[2].delay = 5;
  const Outcome outcome = play(encode_gif(gif));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 3u);
  EXPECT_EQ(outcome.frames[0].delay, Delay::from_milliseconds(10));
  EXPECT_EQ(outcome.frames[1].delay, Delay::from_milliseconds(10));
  EXPECT_EQ(outcome.frames[2].delay, Delay::from_milliseconds(50));
}

TEST(GifDelays, AGraphicControlBeforePlainTextIsNotTheNextImage) {
  // GIF89a 1 x 1 with a 2-entry global table; a graphic control extension (delay 50, transparent
  // index 1) followed by a Plain Text Extension, then an image of index 1 with no control of its
  // own: white and opaque, shown for the default 10 ms.
  // clang-format off
  const std::vector<uint8_t> bytes = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
      0x21, 0xf9, 4, 0x01, 50, 0, 1, 0,                                 // graphic control
      0x21, 0x01, 12, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 'A', 0,    // plain text "A"
      0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4c, 0x01, 0,             // image: clear, 1, end
      0x3b};
  // clang-format on
  const Outcome outcome = play(bytes);
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].pixels, rgba({{255, 255, 255, 255}}));
  EXPECT_EQ(outcome.frames[0].delay, Delay::from_milliseconds(10));
}

TEST(GifComposition, PartialFrameWithTransparencyShowsEarlierFrames) {
  // 3 x 3 canvas: a red frame over all of it, then a 2 x 2 frame at (1, 1) whose top-left pixel is
  // transparent (index 0) and the rest blue, then a 1 x 1 green frame at (0, 2).
  FixtureGif gif;
  gif.width = 3;
  gif.height = 3;
  gif.global_palette = kFourColours;
  gif.images.push_back(filled_image(0, 0, 3, 3, 1));
  FixtureImage partial = filled_image(1, 1, 2, 2, 3);
  partial.indices[0] = 0;
  partial.transparent = 0;
  gif.images.push_back(partial);
  gif.images.push_back(filled_image(0, 2, 1, 1, 2));
  const Outcome outcome = play(encode_gif(gif));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 3u);
  EXPECT_EQ(outcome.frames[0].pixels, rgba({R, R, R, R, R, R, R, R, R}));
  EXPECT_EQ(outcome.frames[1].pixels, rgba({R, R, R, R, R, B, R, B, B}));
  EXPECT_EQ(outcome.frames[2].pixels, rgba({R, R, R, R, R, B, G, B, B}));
  for (const auto& frame : outcome.frames) {
    EXPECT_EQ(frame.width, 3u);
    EXPECT_EQ(frame.height, 3u);
    EXPECT_EQ(frame.source_width, 3u);
    EXPECT_EQ(frame.source_height, 3u);
  }
}

TEST(GifComposition, RestoreToBackgroundClearsToTransparentNotTheBackgroundColour) {
  // 2 x 1 canvas whose background index is 0 (black): red everywhere with disposal 2, then a frame
  // that is all transparent except its right pixel (blue).
  FixtureGif gif;
  gif.width = 2;
  gif.height = 1;
  gif.global_palette = kFourColours;
  FixtureImage first = filled_image(0, 0, 2, 1, 1);
  first.disposal = 2;
  FixtureImage second = filled_image(0, 0, 2, 1, 3);
  second.indices[0] = 2;
  second.transparent = 2;
  gif.images = {first, second};
  const Outcome outcome = play(encode_gif(gif));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 2u);
  EXPECT_EQ(outcome.frames[0].pixels, rgba({R, R}));
  EXPECT_EQ(outcome.frames[1].pixels, rgba({T, B}));
}

TEST(GifComposition, RestoreToPreviousBringsBackTheCanvasBeforeTheFrame) {
  // 2 x 2: red kept (disposal 1), a green pixel at (1, 0) with disposal 3, then a blue pixel at
  // (0, 1): the green pixel is gone again in the third frame.
  FixtureGif gif;
  gif.width = 2;
  gif.height = 2;
  gif.global_palette = kFourColours;
  FixtureImage first = filled_image(0, 0, 2, 2, 1);
  first.disposal = 1;
  FixtureImage second = filled_image(1, 0, 1, 1, 2);
  second.disposal = 3;
  gif.images = {first, second, filled_image(0, 1, 1, 1, 3)};
  const Outcome outcome = play(encode_gif(gif));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 3u);
  EXPECT_EQ(outcome.frames[1].pixels, rgba({R, G, R, R}));
  EXPECT_EQ(outcome.frames[2].pixels, rgba({R, R, B, R}));
}

// Every frame after the first of a pass names the part that changed since the frame before: each
// pixel that differs lies inside it, and it is no larger than the image and what the previous
// image's disposal restored. 6 x 5 canvas, looped once: a full frame, then images with each
// disposal method, one of them transparent where it overlaps the change before.
TEST(GifComposition, EachFrameNamesTheAreaThatChangedSinceTheOneBefore) {
  FixtureGif gif;
  gif.width = 6;
  gif.height = 5;
  gif.global_palette = kFourColours;
  gif.loop = uint16_t{1};
  FixtureImage full = filled_image(0, 0, 6, 5, 1);
  FixtureImage background = filled_image(1, 1, 2, 2, 2);  // cleared afterwards
  background.disposal = 2;
  FixtureImage previous = filled_image(4, 0, 2, 3, 3);  // restored afterwards
  previous.disposal = 3;
  FixtureImage kept = filled_image(0, 4, 3, 1, 2);
  kept.indices[0] = 0;
  kept.transparent = 0;
  gif.images = {full, background, previous, kept};
  const Outcome outcome = play(encode_gif(gif));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 8u);
  // x0, y0, x1, y1 of each later frame of a pass: the cleared image; the restored one and what
  // was cleared; the kept image at (0, 4) and what was restored at (4, 0).
  const std::array<std::array<uint32_t, 4>, 3> expected = {
      {{1, 1, 3, 3}, {1, 0, 6, 3}, {0, 0, 6, 5}}};
  for (size_t i = 0; i < outcome.frames.size(); ++i) {
    const auto& frame = outcome.frames[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    if (i % 4 == 0) {
      EXPECT_FALSE(frame.changed.has_value()) << "a pass's first frame follows nothing it knows";
      continue;
    }
    ASSERT_TRUE(frame.changed.has_value());
    const decode::PixelArea area = *frame.changed;
    EXPECT_EQ((std::array<uint32_t, 4>{area.x0, area.y0, area.x1, area.y1}), expected[i % 4 - 1]);
    const auto& before = outcome.frames[i - 1].pixels;
    for (uint32_t y = 0; y < 5; ++y) {
      for (uint32_t x = 0; x < 6; ++x) {
        const size_t at = (size_t{y} * 6 + x) * 4;
        const bool differs = !std::equal(before.begin() + static_cast<ptrdiff_t>(at),
                                         before.begin() + static_cast<ptrdiff_t>(at + 4),
                                         frame.pixels.begin() + static_cast<ptrdiff_t>(at));
        const bool inside = x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1;
        EXPECT_TRUE(!differs || inside) << "pixel (" << x << ", " << y << ") changed outside";
      }
    }
  }
}

TEST(GifComposition, InterlacedRowsLandInImageOrderAndOutsidePartsAreIgnored) {
  // A 1 x 10 interlaced image whose row y has colour y % 4, placed at (0, 0) on a 1 x 8 canvas:
  // rows 8 and 9 fall outside the canvas.
  FixtureGif gif;
  gif.width = 1;
  gif.height = 8;
  gif.global_palette = kFourColours;
  FixtureImage image = filled_image(0, 0, 1, 10, 0);
  for (uint8_t y = 0; y < 10; ++y) image.indices[y] = static_cast<uint8_t>(y % 4);
  image.interlaced = true;
  gif.images = {image};
  const Outcome outcome = play(encode_gif(gif));
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  constexpr std::array<uint8_t, 4> K{0, 0, 0, 255};
  EXPECT_EQ(outcome.frames[0].pixels, rgba({K, R, G, B, K, R, G, B}));
}

TEST(GifComposition, FramesAreReducedToTheTextureLimitWithTheCanvasAsSourceSize) {
  FixtureGif gif;
  gif.width = 40;
  gif.height = 20;
  gif.global_palette = kFourColours;
  gif.images = {filled_image(0, 0, 40, 20, 1)};
  const Outcome outcome = play(encode_gif(gif), 10, 10);
  ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
  ASSERT_EQ(outcome.frames.size(), 1u);
  EXPECT_EQ(outcome.frames[0].width, 10u);
  EXPECT_EQ(outcome.frames[0].height, 5u);
  EXPECT_EQ(outcome.frames[0].source_width, 40u);
  EXPECT_EQ(outcome.frames[0].source_height, 20u);
  EXPECT_EQ(outcome.frames[0].pixels.size(), 10u * 5u * 4u);
}

// Files that fail, and how many frames arrive before the text.
struct FailureCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string text;
  size_t frames_before;
};

std::vector<uint8_t> without_last_bytes(std::vector<uint8_t> bytes, size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

std::vector<FailureCase> failure_cases() {
  std::vector<FailureCase> cases;
  FixtureGif wide;
  wide.width = 20000;
  wide.height = 1;
  wide.images = {filled_image(0, 0, 1, 1, 1)};
  cases.push_back({"canvas_20000_wide", encode_gif(wide), decode::TEXT_SIZE_LIMIT, 0});

  FixtureGif huge;
  huge.width = 16384;
  huge.height = 16384;
  huge.images = {filled_image(0, 0, 1, 1, 1)};
  cases.push_back({"canvas_over_the_allowance", encode_gif(huge), decode::TEXT_MEMORY_LIMIT, 0});

  // A canvas without area shows nothing of its images.
  FixtureGif no_area;
  no_area.width = 0;
  no_area.height = 1;
  no_area.images = {filled_image(0, 0, 1, 1, 1)};
  cases.push_back({"canvas_without_area", encode_gif(no_area), decode::TEXT_GIF_NO_FRAME, 0});

  FixtureGif wide_frame = two_frame_gif(std::nullopt);
  wide_frame.images[1] = filled_image(0, 0, 16385, 1, 1);
  cases.push_back({"frame_16385_wide", encode_gif(wide_frame), decode::TEXT_SIZE_LIMIT, 1});

  FixtureGif empty;
  const auto header_and_trailer = encode_gif(empty);
  cases.push_back({"header_and_trailer", header_and_trailer, decode::TEXT_GIF_NO_FRAME, 0});
  cases.push_back({"header_without_trailer", without_last_bytes(header_and_trailer, 1),
                   decode::TEXT_GIF_EOF, 0});

  // Three frames, cut inside the LZW data of the third (its last 4 bytes and the trailer are gone).
  FixtureGif three = two_frame_gif(std::nullopt);
  three.images.push_back(filled_image(0, 0, 1, 1, 3));
  cases.push_back({"truncated_in_third_frame", without_last_bytes(encode_gif(three), 5),
                   decode::TEXT_GIF_EOF, 2});

  cases.push_back({"empty_file", {}, decode::TEXT_GIF_EOF, 0});
  cases.push_back({"not_a_gif",
                   {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0},
                   "Format error decoding GIF: Data is not in GIF format",
                   0});

  // GIF89a 1 x 1 without a global table (flags 0), an image without a local table.
  // clang-format off
  const std::vector<uint8_t> no_table = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                         0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0,
                                         2, 2, 0x44, 0x01, 0, 0x3b};
  // clang-format on
  cases.push_back({"no_colour_table", no_table, decode::TEXT_GIF_NO_COLOR_TABLE, 0});

  // A valid frame, then an image without a table in a file whose first image has a local one.
  // clang-format off
  const std::vector<uint8_t> second_without_table = {
      'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
      0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 255, 0, 0, 0, 0, 0,  // local table of 2
      2, 2, 0x44, 0x01, 0,
      0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0,
      2, 2, 0x44, 0x01, 0, 0x3b};
  // clang-format on
  cases.push_back(
      {"second_frame_without_table", second_without_table, decode::TEXT_GIF_NO_COLOR_TABLE, 1});
  return cases;
}

TEST(GifFailures, EachFailureGivesItsTextAfterTheGoodFrames) {
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = play(c.bytes);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(*outcome.error, c.text);
    EXPECT_EQ(outcome.frames.size(), c.frames_before);
  }
}

TEST(GifFailures, MissingFileAndFolderGiveTheSystemText) {
  TempDir dir;
  CollectingSink sink;
  auto missing =
      decode::stream_gif(DecodeJob{dir.path() / "absent.gif", 1.0f, kLargeTexture}, sink);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, test_support::text_file_not_found());
  auto folder = decode::stream_gif(DecodeJob{dir.path(), 1.0f, kLargeTexture}, sink);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, test_support::text_folder_as_file());
  EXPECT_TRUE(sink.frames.empty());
}

TEST(GifFailures, ExtensionDataBeyondTheBlockReaderLimit) {
  // A comment extension of 196,079 sub-blocks of 255 bytes (50,000,145 bytes) before the image.
  std::vector<uint8_t> bytes = {'G',  'I', 'F', '8', '9', 'a', 1,   0,   1,  0,
                                0x80, 0,   0,   0,   0,   0,   255, 255, 255};
  bytes.push_back(0x21);
  bytes.push_back(0xfe);
  const size_t blocks = decode::GIF_BLOCK_DATA_LIMIT / 255 + 1;
  bytes.reserve(bytes.size() + blocks * 256 + 32);
  for (size_t i = 0; i < blocks; ++i) {
    bytes.push_back(255);
    bytes.insert(bytes.end(), 255, 'x');
  }
  bytes.push_back(0);
  const std::vector<uint8_t> tail = {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b};
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const Outcome outcome = play(bytes);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(*outcome.error, decode::TEXT_GIF_BLOCK_LIMIT);
  EXPECT_TRUE(outcome.frames.empty());
}

TEST(GifMemoryAccounting, FullCanvasFramesFitAndALaterPartialFrameDoesNot) {
  // 4096 x 4096: canvas 64 MiB + a full frame 64 MiB is exactly the 128 MiB allowance; a partial
  // frame also needs a composed copy of the canvas and goes over it.
  FixtureGif full;
  full.width = 4096;
  full.height = 4096;
  full.global_palette = kFourColours;
  full.images = {filled_image(0, 0, 4096, 4096, 1), filled_image(0, 0, 4096, 4096, 2)};
  FixtureGif partial = full;
  partial.images[1] = filled_image(0, 0, 4096, 4095, 2);

  TempDir dir;
  const auto full_path = dir.write("full.gif", encode_gif(full));
  const auto partial_path = dir.write("partial.gif", encode_gif(partial));
  CollectingSink full_sink(100, false);
  EXPECT_EQ(decode::stream_gif(DecodeJob{full_path, 1.0f, 8192}, full_sink), std::nullopt);
  EXPECT_EQ(full_sink.delivered(), 2u);
  CollectingSink partial_sink(100, false);
  EXPECT_EQ(decode::stream_gif(DecodeJob{partial_path, 1.0f, 8192}, partial_sink),
            std::optional<std::string>(decode::TEXT_MEMORY_LIMIT));
  EXPECT_EQ(partial_sink.delivered(), 1u);
}

// Like a load's sink: once cancelled, every delivery is refused.
class CancellableSink : public decode::FrameSink {
 public:
  bool deliver(decode::DecodedImage) override {
    if (cancel.load(std::memory_order_relaxed)) {
      refused.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    delivered.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  bool cancelled() const override { return cancel.load(std::memory_order_relaxed); }
  std::atomic<bool> cancel{false};
  std::atomic<size_t> delivered{0};
  std::atomic<size_t> refused{0};
};

TEST(GifCancel, AnEndlessAnimationStopsSoonAfterItsLoadIsCancelled) {
  TempDir dir;
  const auto path = dir.write("endless.gif", encode_gif(two_frame_gif(uint16_t{0})));
  CancellableSink sink;
  std::chrono::steady_clock::time_point returned;
  std::optional<std::string> result{"not returned"};
  std::thread decoder([&] {
    result = decode::stream_gif(DecodeJob{path, 1.0f, kLargeTexture}, sink);
    returned = std::chrono::steady_clock::now();
  });
  while (sink.delivered.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto cancelled_at = std::chrono::steady_clock::now();
  sink.cancel.store(true);
  decoder.join();
  EXPECT_EQ(result, std::nullopt);
  // The decoder stops at its next delivery (or before it): one refused frame at most, whatever
  // the machine's load. A decoder that went on would never return; one frame of 2 x 2 pixels
  // takes far less than the bound even on a busy machine.
  EXPECT_LE(sink.refused.load(), 1u);
  EXPECT_LT(returned - cancelled_at, std::chrono::seconds(2));
  RecordProperty(
      "stopped_after_us",
      std::to_string(
          std::chrono::duration_cast<std::chrono::microseconds>(returned - cancelled_at).count()));
}

TEST(GifFirstFrame, GifContentInTheRasterPathIsItsFirstComposedFrame) {
  FixtureGif gif;
  gif.width = 2;
  gif.height = 1;
  gif.global_palette = kFourColours;
  gif.images = {filled_image(1, 0, 1, 1, 3), filled_image(0, 0, 2, 1, 1)};
  TempDir dir;
  const auto path = dir.write("still.png", encode_gif(gif));
  std::FILE* file = orvane::open_stdio_file(path, "rb");
  ASSERT_NE(file, nullptr);
  decode::MemoryBudget budget;
  auto picture = decode::decode_gif_first_frame(file, budget);
  std::fclose(file);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->orientation, 1);
  EXPECT_EQ(picture->image.width, 2u);
  EXPECT_EQ(picture->image.height, 1u);
  EXPECT_EQ(picture->image.pixels, rgba({T, B}));
  EXPECT_EQ(budget.used(), 0u);
}

TEST(GifFirstFrame, SameLimitsAsTheAnimationPath) {
  FixtureGif wide;
  wide.width = 20000;
  wide.height = 1;
  wide.images = {filled_image(0, 0, 1, 1, 1)};
  FixtureGif empty;
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {encode_gif(wide), decode::TEXT_SIZE_LIMIT},
      {encode_gif(empty), decode::TEXT_GIF_NO_FRAME},
  };
  TempDir dir;
  for (const auto& [bytes, text] : cases) {
    const auto path = dir.write("case.png", bytes);
    std::FILE* file = orvane::open_stdio_file(path, "rb");
    ASSERT_NE(file, nullptr);
    decode::MemoryBudget budget;
    auto picture = decode::decode_gif_first_frame(file, budget);
    std::fclose(file);
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error(), text);
  }
}

}  // namespace
}  // namespace orvane::gif_test
