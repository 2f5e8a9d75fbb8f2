// The GIF path over the pygif test suite (corpus gif/pygif-test-suite): every test the suite's
// TESTS file names, with its .conf giving the canvas size, the loop count and the expected display
// frames as raw RGBA. The suite merges images that have no delay into the next displayed frame
// (unless force-animation is set), so each expected frame is compared with the frame delivered
// for the image that closes it.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "base/file_system.hpp"
#include "base/path.hpp"
#include "common/corpus.hpp"
#include "decode/formats/gif/gif.hpp"
#include "decode/formats/gif/gif_stream.hpp"
#include "decode/gif_fixtures.hpp"
#include "decode/job.hpp"
#include "decode/texts.hpp"

namespace orvane::gif_test {
namespace {

// Runs the GIF decoder on each listed test and judges the result by one of several routes. The
// list is dealt out to shards, and each name's .conf is parsed into sections, then looked up in a
// table of named differences. That lookup and the frame list decide whether the test must fail,
// must merely show frames, or must match the reference pixels. For the last two, giflib reads the
// file a second time to supply image count and delays, so the expected frame total doesn't depend
// on the decoder under test.
const std::filesystem::path kSuite = test_support::corpus_path("gif/pygif-test-suite");

using Section = std::map<std::string, std::string>;

// Stripping "\r" as well lets files with CRLF line ends parse the same as those with LF. Text made
// only of blanks becomes empty, which the callers use to skip it.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Keys before the first header land in the section with the empty name, and a repeated key keeps
// its last value. A file that cannot be opened gives an empty map.
std::map<std::string, Section> read_conf(const std::filesystem::path& file) {
  std::map<std::string, Section> sections;
  std::ifstream in(file);
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    line = trim(line);
    // The empty check also protects front() and back() below, which need at least one character.
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      continue;
    }
    // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    sections[current][trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
  }
  return sections;
}

// Blank items are dropped: "a, b,,c" gives three items, and empty text gives an empty list.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    if (!trim(item).empty()) items.push_back(trim(item));
  }
  return items;
}

// Binary mode keeps Windows from translating line-end bytes inside pixel data. An unreadable file
// yields an empty vector, not an error.
std::vector<uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// A finite count is the number of repeats after the first pass, so 0 means the animation plays
// once. Text that is not a number makes std::stoul throw.
decode::GifLoopCount loop_from_conf(const std::string& text) {
  if (text == "infinite") return {true, 0};
  return {false, static_cast<uint32_t>(std::stoul(text))};
}

// Recorded delays (hundredths) of every image, read independently with giflib's whole-file reader.
std::optional<std::vector<int>> recorded_delays(const std::filesystem::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(orvane::path_to_utf8(file).c_str(), &error);
  if (gif == nullptr) return std::nullopt;
  // Stays unset if the file cannot be read whole, which the caller can tell apart from a readable
  // file with no images (an empty vector).
  std::optional<std::vector<int>> delays;
  if (DGifSlurp(gif) == GIF_OK) {
    delays.emplace();
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock control{};
      control.DelayTime = 0;
      // The result is ignored on purpose: an image without a graphic control block keeps delay 0.
      DGifSavedExtensionToGCB(gif, i, &control);
      delays->push_back(control.DelayTime);
    }
  }
  DGifCloseFile(gif, &error);
  return delays;
}

// Where this decoder and the suite part, each with its reason.
enum class Differs { Fails, LoopCount, ShowsFrame };
// Which field counts depends on the kind: text is compared only for Fails and loop only for
// LoopCount, while ShowsFrame uses neither.
struct Difference {
  Differs kind;
  std::string text;           // Fails: the error text
  decode::GifLoopCount loop;  // LoopCount: the loop count we read
  const char* reason;
};

// The static map is built on the first call and shared afterwards, so iterators from separate
// calls can be compared, as the lookup with find() and end() does.
const std::map<std::string, Difference>& expected_differences() {
  static const std::map<std::string, Difference> differences = {
      {"max-width",
       {Differs::Fails,
        decode::TEXT_SIZE_LIMIT,
        {},
        "a 65535-pixel canvas is over the 16384-pixel side limit"}},
      {"max-height",
       {Differs::Fails,
        decode::TEXT_SIZE_LIMIT,
        {},
        "a 65535-pixel canvas is over the 16384-pixel side limit"}},
      {"max-codes",
       {Differs::Fails,
        "Format error decoding GIF: invalid LZW minimum code size",
        {},
        "LZW minimum code size 11: giflib refuses sizes above 8, the most GIF89a allows"}},
      {"no-data",
       {Differs::Fails,
        decode::TEXT_GIF_NO_FRAME,
        {},
        "the file holds no image at all, and a pass without a frame fails"}},
      {"image-zero-width",
       {Differs::Fails,
        "Format error decoding GIF: invalid LZW minimum code size",
        {},
        "the image has no data: the trailer byte (59) stands where the LZW code size belongs"}},
      {"image-zero-height",
       {Differs::Fails,
        decode::TEXT_GIF_EOF,
        {},
        "the descriptor announces a local colour table that the file ends before"}},
      {"image-zero-size", {Differs::Fails, decode::TEXT_GIF_EOF, {}, "as image-zero-height"}},
      {"plain-text",
       {Differs::ShowsFrame,
        "",
        {},
        "the Plain Text Extension is not rendered (GIF89a lets decoders skip it); the image after "
        "it is shown"}},
      {"loop-animexts",
       {Differs::LoopCount,
        "",
        {false, 0},
        "only the NETSCAPE2.0 extension carries the loop count; ANIMEXTS1.0 is not read"}},
      {"gif87a-animation",
       {Differs::LoopCount,
        "",
        {false, 0},
        "no NETSCAPE2.0 extension, so one pass; the suite assumes endless looping"}},
  };
  return differences;
}

// loop means something only when loop_read is true; an unset error means the decoder reported
// success.
struct SuiteRun {
  std::optional<std::string> error;
  std::vector<decode::DecodedImage> frames;
  decode::GifLoopCount loop;
  bool loop_read = false;
};

// The loop count is read through its own handle, closed before the decoder gets the path. If the
// file can't be opened here, decoding is still tried, so its error text can be checked.
SuiteRun run(const std::filesystem::path& file, size_t frame_limit) {
  SuiteRun result;
  if (std::FILE* handle = orvane::open_stdio_file(file, "rb")) {
    auto loop = decode::read_gif_loop_count(handle);
    std::fclose(handle);
    if (loop.ok()) {
      result.loop = *loop;
      result.loop_read = true;
    }
  }
  CollectingSink sink(frame_limit);
  result.error = decode::stream_gif(decode::DecodeJob{file, 1.0f, 16384}, sink);
  result.frames = std::move(sink.frames);
  return result;
}

// A missing TESTS file gives an empty list instead of an error; the tests below catch that with
// their own checks.
std::vector<std::string> suite_tests() {
  std::vector<std::string> names;
  std::ifstream in(kSuite / "TESTS");
  std::string line;
  while (std::getline(in, line)) {
    if (!trim(line).empty()) names.push_back(trim(line));
  }
  return names;
}

// An ASSERT leaves only this function, so the shard's loop carries on with its next test.
void expect_reference_or_named_difference(const std::string& name) {
  auto conf = read_conf(kSuite / (name + ".conf"));
  const Section& config = conf["config"];
  // at() throws when a key is missing: input and loop-count are needed on every route, width and
  // height only for the pixel comparison.
  const std::filesystem::path gif = kSuite / config.at("input");
  const std::vector<std::string> frame_names =
      split_list(config.count("frames") ? config.at("frames") : "");
  const decode::GifLoopCount suite_loop = loop_from_conf(config.at("loop-count"));
  const bool force_animation =
      config.count("force-animation") && config.at("force-animation") == "yes";

  const auto found = expected_differences().find(name);
  const Difference* difference = found == expected_differences().end() ? nullptr : &found->second;
  if (difference != nullptr)
    ::testing::Test::RecordProperty(name + ".expected_difference", difference->reason);

  if (difference != nullptr && difference->kind == Differs::Fails) {
    const SuiteRun result = run(gif, 16);
    ASSERT_TRUE(result.error.has_value()) << difference->reason;
    EXPECT_EQ(*result.error, difference->text) << difference->reason;
    EXPECT_TRUE(result.frames.empty());
    return;
  }
  // With no named difference to give a text, any non-empty error will do. ShowsFrame tests must
  // pass this point even with an empty frame list, because frames are expected from them.
  if (frame_names.empty() && (difference == nullptr || difference->kind != Differs::ShowsFrame)) {
    const SuiteRun result = run(gif, 16);
    ASSERT_TRUE(result.error.has_value()) << "the suite expects no frame";
    EXPECT_FALSE(result.error->empty());
    EXPECT_TRUE(result.frames.empty());
    return;
  }

  const auto delays = recorded_delays(gif);
  ASSERT_TRUE(delays.has_value()) << "giflib's whole-file reader cannot read " << gif;
  const size_t images = delays->size();
  const decode::GifLoopCount loop = difference != nullptr && difference->kind == Differs::LoopCount
                                        ? difference->loop
                                        : suite_loop;
  // Up to three passes are played; a longer animation is stopped by the sink.
  const uint64_t passes = loop.endless ? 3 : std::min<uint64_t>(uint64_t{loop.repeats} + 1, 3);
  // The limit equals three full passes. With 4 images, one repeat gives 8 frames and ends by
  // itself; five repeats would give 24, so the sink stops at 12. Neither case may report an error.
  const SuiteRun result = run(gif, images * 3);
  ASSERT_TRUE(result.loop_read);
  EXPECT_EQ(result.loop, loop);
  EXPECT_FALSE(result.error.has_value()) << *result.error;
  ASSERT_EQ(result.frames.size(), images * passes);

  if (difference != nullptr && difference->kind == Differs::ShowsFrame) {
    for (const auto& frame : result.frames) EXPECT_FALSE(frame.pixels.empty());
    return;
  }

  const uint32_t width = static_cast<uint32_t>(std::stoul(config.at("width")));
  const uint32_t height = static_cast<uint32_t>(std::stoul(config.at("height")));
  // Runs on across the displayed frames. With delays 0, 0, 5, 0 the first frame is closed by image
  // 2 and the second by image 3, leaving image at 4, the image count. With force-animation each
  // frame takes exactly one image.
  size_t image = 0;
  for (const std::string& frame_name : frame_names) {
    SCOPED_TRACE(frame_name);
    // The image that closes this displayed frame: the next one with a delay, or the last.
    while (!force_animation && image + 1 < images && (*delays)[image] == 0) ++image;
    ASSERT_LT(image, images);
    const Section& section = conf[frame_name];
    const std::vector<uint8_t> expected = read_bytes(kSuite / section.at("pixels"));
    for (uint64_t pass = 0; pass < passes; ++pass) {
      // Frames lie pass after pass: with 4 images, image 2 of pass 1 is at index 6.
      const decode::DecodedImage& frame = result.frames[pass * images + image];
      EXPECT_EQ(frame.width, width);
      EXPECT_EQ(frame.height, height);
      EXPECT_EQ(frame.source_width, width);
      EXPECT_EQ(frame.source_height, height);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole pixel buffers.
      EXPECT_TRUE(frame.pixels == expected) << "pixels of image " << image << " in pass " << pass;
      const uint64_t hundredths = section.count("delay") ? std::stoul(section.at("delay")) : 0;
      // Hundredths become milliseconds, so 5 gives 50; a zero or absent delay is expected as 10
      // ms.
      const uint64_t expected_ms = hundredths == 0 ? 10 : hundredths * 10;
      EXPECT_EQ(frame.delay, decode::Delay::from_milliseconds(expected_ms));
    }
    ++image;
  }
  // Fails if the suite lists fewer frames than the images form, which the loop alone would not
  // notice.
  EXPECT_EQ(image, images) << "every image belongs to one displayed frame";
}

// The suite's tests in shards (see common/corpus.hpp); a failure names its test.
class PygifSuite : public ::testing::TestWithParam<int> {};

TEST_P(PygifSuite, MatchesTheReferenceOrTheNamedDifference) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  const auto names = test_support::corpus_shard(suite_tests(), GetParam());
  // Every shard must receive at least one test, so an empty list can't pass unnoticed.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expect_reference_or_named_difference(name);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PygifSuite, ::testing::Range(0, test_support::CORPUS_SHARDS));

// Guards against a shortened list, with which the shards could still pass while checking far fewer
// files.
TEST(PygifSuiteList, HasItsTests) {
  ORVANE_SKIP_WITHOUT_CORPUS();
  EXPECT_GE(suite_tests().size(), 80u);
}

}  // namespace
}  // namespace orvane::gif_test
