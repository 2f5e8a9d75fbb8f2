// Files that keep their decoder reading for minutes (terabytes of zeros, in sparse files of a few
// blocks) hold the decode lock only until their load is cancelled: stepping away shows the next
// picture at once. Opened and left alone, such a file still ends in its decoder's text. Through
// the headless shell with the real scan and decode threads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "browser/threads.hpp"
#include "common/sparse_files.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"
#include "main/texts.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using testing::press;

constexpr uint64_t GiB = uint64_t{1} << 30;
constexpr uint32_t LONGEST_CHUNK = 0x7FFFFFFF;  // 2^31 - 1, the longest a PNG chunk can be

int shown_red(ViewerApp& app) {
  if (!app.texture || app.texture->headless_pixels().empty()) return -1;
  return app.texture->headless_pixels()[0];
}

// Whether a decode thread holds the decode lock (it holds it for the whole of its decode).
bool decode_running() {
  std::unique_lock lock(browser::decode_lock(), std::try_to_lock);
  return !lock.owns_lock();
}

// Frames every few milliseconds until pred holds: the decoder taking the lock wakes nobody.
bool poll_frames(testing::ViewerHarness& harness, const std::function<bool()>& pred,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    harness.frame();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

struct LongRead {
  const char* name;
  std::function<void(const std::filesystem::path&, uint64_t bytes)> write;
};

// libjpeg looks through zeros after the header for the next marker, about 1 s a GiB; libspng
// reads every unknown ancillary chunk to its end before it skips it, about 0.6 s a GiB.
const LongRead LONG_READS[] = {
    {"1-zeros.jpg", [](const std::filesystem::path& p,
                       uint64_t bytes) { test_support::write_sparse_jpeg(p, bytes); }},
    {"1-chunks.png",
     [](const std::filesystem::path& p, uint64_t bytes) {
       const uint64_t chunks = (bytes - 1) / LONGEST_CHUNK + 1;
       test_support::write_sparse_png(p, static_cast<uint32_t>(chunks),
                                      static_cast<uint32_t>(bytes / chunks));
     }},
};

TEST(LongReads, SteppingAwayShowsTheNextPictureWhileTheDecoderStillReads) {
  // A terabyte: read to its end, even at 10 GB/s, it would hold the decode lock for 100 s.
  constexpr uint64_t BYTES = 1024 * GiB;
  // A cancelled decoder stops within one buffer fill (64 KiB, or 8 KiB for libspng) and the 3 x 2
  // picture after it decodes in well under a millisecond; what is left is the hand-over between
  // the threads, a few 10 ms retries. Ten seconds leave room for a machine whose every core is
  // busy, and stay ten times below the shortest time the old decode could still take.
  constexpr auto LIMIT = 10s;
  for (const LongRead& c : LONG_READS) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const std::filesystem::path stuck = folder / c.name;
    c.write(stuck, BYTES);
    folder.write("2-next.png", testing::solid_png(3, 2, {200, 0, 0, 255}));

    testing::ViewerHarness harness(stuck);
    ViewerApp& app = harness.app();
    // Listed, and its decoder is at work on it (the decode lock held, no picture, no text).
    ASSERT_TRUE(poll_frames(
        harness, [&] { return app.files.size() == 2 && decode_running(); }, 120s));
    ASSERT_EQ(app.placeholder_text(), TEXT_LOADING);

    shell::ScriptedFrame right;
    right.key_presses = {press(shell::Key::Right)};
    const auto pressed = std::chrono::steady_clock::now();
    harness.frame(right);
    ASSERT_EQ(app.current_index, 1u);
    ASSERT_TRUE(harness.run_until([&] { return shown_red(app) == 200; }, LIMIT))
        << "the next picture did not come; on screen: "
        << std::string(app.placeholder_text().value_or("a picture"));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, LIMIT);
    EXPECT_FALSE(app.error_text.has_value());
  }
}

TEST(LongReads, OpenedAloneTheFileEndsInItsDecodersText) {
  // Small enough to be read to its end in a moment.
  constexpr uint64_t BYTES = uint64_t{256} << 20;
  // libspng's text for the first error: the chunks before the image data run past the file's end.
  const std::string texts[] = {"JPEG datastream contains no image", "end of stream"};
  size_t i = 0;
  for (const LongRead& c : LONG_READS) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const std::filesystem::path file = folder / c.name;
    c.write(file, BYTES);
    testing::ViewerHarness harness(file);
    ViewerApp& app = harness.app();
    ASSERT_TRUE(harness.settle_picture());
    EXPECT_FALSE(app.texture.has_value());
    EXPECT_EQ(app.error_text, texts[i++]);
  }
}

}  // namespace
}  // namespace orvane::app
