// Failures outside the decoders reach the window as texts: a scan or decode thread that ends
// without a message, a thread the system refuses to start, a texture the GPU has no room for.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>

#include "common/ordinary_user_child.hpp"
#endif

#include <atomic>
#include <cerrno>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "browser/texts.hpp"
#include "browser/threads.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"
#include "main/texts.hpp"

namespace orvane::app {
namespace {

using testing::Rgba;

TEST(EndedThreads, AScanChannelClosedWithoutAResultEndsTheScanWithAText) {
  testing::ViewerHarness harness;
  ViewerApp& app = harness.app();
  {
    // The sending end goes without a message, as when a scan thread dies before sending.
    auto [sender, receiver] = browser::make_channel<browser::ScanMessage>(std::nullopt);
    app.scan_receiver.emplace(std::move(receiver));
    harness.frame();
    EXPECT_EQ(app.placeholder_text(), TEXT_LOADING) << "the scan is still running";
  }
  harness.frame();
  EXPECT_FALSE(app.scan_receiver.has_value());
  EXPECT_TRUE(app.files.empty());
  EXPECT_EQ(app.placeholder_text(), browser::TEXT_SCAN_INTERNAL_FAILURE);
}

TEST(EndedThreads, ADecodeThreadEndingWithoutAMessageEndsTheLoadWithAText) {
  testing::TempFolder temp;
  const auto picture = temp.write("a.png", testing::solid_png(2, 2, Rgba{5, 5, 5, 255}));
  testing::ViewerHarness harness;
  ViewerApp& app = harness.app();
  std::atomic<bool> ran{false};
  // A real decode thread whose decoding step "succeeds" without delivering anything.
  app.pending_load.emplace(browser::spawn_decode(
      picture, app.repaint_handle(), 1.0f, 16384,
      [&ran](const decode::DecodeJob&, decode::FrameSink&) -> std::optional<std::string> {
        ran = true;
        return std::nullopt;
      }));
  harness.frame();
  ASSERT_TRUE(harness.run_until([&] { return app.placeholder_text() != TEXT_LOADING; }));
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(app.placeholder_text(), browser::TEXT_DECODE_INTERNAL_FAILURE);
  EXPECT_FALSE(app.texture.has_value());
}

TEST(EndedThreads, AFinishedLoadWithAPictureOrATextStaysAsItIs) {
  struct Case {
    const char* name;
    bool frame;  // a frame, else a Failed message, then the channel closes
  };
  for (const Case c : {Case{"frame", true}, Case{"failed", false}}) {
    testing::ViewerHarness harness;
    ViewerApp& app = harness.app();
    {
      auto [sender, receiver] = browser::make_channel<browser::LoadMessage>(size_t{1});
      app.pending_load.emplace(std::move(receiver), std::make_shared<std::atomic<bool>>(false));
      if (c.frame) {
        decode::DecodedImage image;
        image.width = image.height = 1;
        image.source_width = image.source_height = 1;
        image.pixels = {1, 2, 3, 255};
        sender.try_send(browser::LoadMessage{browser::LoadFrame{std::move(image)}});
      } else {
        sender.try_send(browser::LoadMessage{browser::LoadFailed{"坏图片"}});
      }
    }
    harness.frame();
    harness.frame();  // finds the channel closed
    harness.frame();
    if (c.frame) {
      EXPECT_TRUE(app.texture.has_value()) << c.name;
      EXPECT_FALSE(app.error_text.has_value()) << c.name;
    } else {
      EXPECT_EQ(app.placeholder_text(), "坏图片") << c.name;
    }
  }
}

#ifndef _WIN32
// Linux only: fork, setuid and RLIMIT_NPROC refuse every new thread while the viewer keeps the
// memory it needs. Windows refuses a thread only when its stack cannot be committed, and a cap on
// the commit charge low enough for that would refuse the viewer's own allocations as well; the
// Windows form of a refused thread is tested in browser/test_threads.cpp.
// What a forked child saw when it could not start any thread; written to a pipe as lines.
struct RefusedThreads {
  bool plain_thread_refused = false;
  std::string scan_text;
  std::string load_text;
  bool loading_after = true;
};

// In a child process, as an ordinary user with a process limit of zero, so that the system
// refuses every new thread: open a folder, then load a picture directly.
RefusedThreads run_with_threads_refused(const std::filesystem::path& folder) {
  const std::optional<std::string> text = test_support::run_as_ordinary_user([&] {
    // Root is not held to the process limit: the child runs as nobody.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
    std::ostringstream out;
    bool refused = false;
    try {
      std::thread([] {}).join();
    } catch (const std::system_error&) {
      refused = true;
    }
    out << refused << '\n';
    {
      testing::ViewerHarness harness(folder);
      harness.frame();
      harness.frame();
      out << harness.app().placeholder_text().value_or("") << '\n';
      ViewerApp& app = harness.app();
      app.files = {folder / "a.png"};
      app.current_index = 0;
      app.load_current();
      harness.frame();
      out << app.placeholder_text().value_or("") << '\n';
      out << (app.placeholder_text() == TEXT_LOADING) << '\n';
    }
    return out.str();
  });
  RefusedThreads seen;
  std::istringstream in(text.value_or(""));
  std::string line;
  if (std::getline(in, line)) seen.plain_thread_refused = line == "1";
  std::getline(in, seen.scan_text);
  std::getline(in, seen.load_text);
  if (std::getline(in, line)) seen.loading_after = line == "1";
  return seen;
}

TEST(RefusedThreads, AThreadThatCannotStartGivesATextInsteadOfStoppingTheProgram) {
  testing::TempFolder temp;
  temp.write("a.png", testing::solid_png(2, 2, Rgba{5, 5, 5, 255}));
  const RefusedThreads seen = run_with_threads_refused(temp.path());
  ASSERT_TRUE(seen.plain_thread_refused) << "the process limit did not stop new threads";
  // The system's own description of EAGAIN follows the text.
  const std::string expected = std::string(browser::TEXT_THREAD_NOT_STARTED) +
                               "Resource temporarily unavailable (os error 11)";
  EXPECT_EQ(seen.scan_text, expected);
  EXPECT_EQ(seen.load_text, expected);
  EXPECT_FALSE(seen.loading_after);
}

#endif  // _WIN32

// A GPU without room for the picture: the upload fails as GL_OUT_OF_MEMORY would.
TEST(TextureFailure, APictureTheGpuHasNoRoomForShowsATextAndTheNextOneShows) {
  testing::TempFolder temp;
  temp.write("big.png", testing::solid_png(64, 64, Rgba{200, 0, 0, 255}));
  temp.write("small.png", testing::solid_png(4, 4, Rgba{10, 0, 0, 255}));
  testing::ViewerHarness harness(temp.path());
  harness.shell().set_texture_memory_limit(uint64_t{32} * 32 * 4);
  ViewerApp& app = harness.app();
  ASSERT_TRUE(harness.settle_picture());
  ASSERT_EQ(app.current_index, 0u);  // big.png
  EXPECT_FALSE(app.texture.has_value()) << "no empty picture";
  EXPECT_EQ(app.placeholder_text(), TEXT_TEXTURE_OUT_OF_MEMORY);
  EXPECT_FALSE(app.pending_load.has_value());
  EXPECT_EQ(app.source_size.width, 0u);

  shell::ScriptedFrame next;
  next.key_presses = {testing::press(shell::Key::Right)};
  harness.frame(next);
  ASSERT_TRUE(harness.settle_picture());
  ASSERT_TRUE(app.texture.has_value());
  EXPECT_EQ(app.texture->headless_pixels().at(0), 10);
  EXPECT_FALSE(app.error_text.has_value());
}

TEST(TextureFailure, AnAnimationFrameTheGpuRefusesEndsTheAnimationWithAText) {
  testing::ViewerHarness harness;
  ViewerApp& app = harness.app();
  auto [sender, receiver] = browser::make_channel<browser::LoadMessage>(size_t{1});
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  app.pending_load.emplace(std::move(receiver), cancel);
  auto frame = [](uint32_t side) {
    decode::DecodedImage image;
    image.width = image.height = side;
    image.source_width = image.source_height = side;
    image.pixels.assign(size_t{side} * side * 4, 255);
    image.delay = decode::Delay::from_milliseconds(10);
    return browser::LoadMessage{browser::LoadFrame{std::move(image)}};
  };
  harness.shell().set_texture_memory_limit(uint64_t{8} * 8 * 4);
  ASSERT_EQ(sender.try_send(frame(8)), browser::SendStatus::Sent);
  const auto start = Clock::now();
  app.poll_load(start);
  ASSERT_TRUE(app.texture.has_value());
  ASSERT_EQ(sender.try_send(frame(16)), browser::SendStatus::Sent);
  app.poll_load(start + std::chrono::milliseconds(20));
  EXPECT_FALSE(app.texture.has_value());
  EXPECT_EQ(app.placeholder_text(), TEXT_TEXTURE_OUT_OF_MEMORY);
  EXPECT_FALSE(app.next_frame_due.has_value());
  EXPECT_TRUE(cancel->load()) << "the decode thread is told to stop";
  EXPECT_EQ(sender.try_send(frame(8)), browser::SendStatus::Closed);
}

}  // namespace
}  // namespace orvane::app
