// Lifecycle of the guarded SVG renderer: one helper reused across documents, replaced after a
// crash, a time-out or a cancelled load, started with a clean set of descriptors and its limits,
// and never printing anything where the viewer's output goes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "decode/svg_renderer_process.hpp"
#include "decode/svg_texts.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using testing::CollectingSink;
using testing::rasterize;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// A :lang() selector with a private-use language tag: a Rust panic inside librsvg 2.54, which
// ends the helper process.
const std::string CRASHING =
    R"(<svg><style>:lang(x-cn) { }</style><g xml:lang="en"/></svg>)";
// Sizes beyond what Pango units hold: librsvg 2.54 panics on them too, with a longer message.
const std::string NOISY =
    R"(<svg width="200" height="300"><text style="font-size:1e7px;">A</text>)"
    R"(<text style="letter-spacing:1e7px;">A</text></svg>)";
const std::string SMALL =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
    R"(<rect width="8" height="8" fill="teal"/></svg>)";
// A turbulence filter with an absurd octave count keeps librsvg 2.54 busy for minutes.
const std::string ENDLESS =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
    R"(<filter id="a"><feTurbulence numOctaves="33333333333"/></filter>)"
    R"svg(<rect width="100" height="100" filter="url(#a)"/></svg>)svg";

bool process_exists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

pid_t render_small(const TempDir& dir) {
  const auto outcome = rasterize(dir.write("small.svg", SMALL));
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.frames.size(), 1u);
  return svg_renderer_pid();
}

TEST(SvgRendererProcess, OneHelperServesSuccessiveDocuments) {
  TempDir dir;
  const pid_t first = render_small(dir);
  ASSERT_GT(first, 0);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first) + "/exe").filename(),
            "orvane-svg-render");
  EXPECT_EQ(render_small(dir), first);
  EXPECT_EQ(render_small(dir), first);
}

TEST(SvgRendererProcess, CrashGivesTextAndTheNextDocumentGetsAFreshHelper) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  // A file that cannot be opened is an error of that file, not of the helper.
  const auto missing = rasterize(dir.path() / "missing.svg");
  ASSERT_TRUE(missing.error);
  EXPECT_NE(*missing.error, svg_text::RENDERER_CRASHED);
  EXPECT_EQ(svg_renderer_pid(), before);
  EXPECT_TRUE(process_exists(before));

  const auto crashed = rasterize(dir.write("crash.svg", CRASHING));
  ASSERT_TRUE(crashed.error);
  EXPECT_EQ(*crashed.error, svg_text::RENDERER_CRASHED);
  EXPECT_TRUE(crashed.frames.empty());
  EXPECT_FALSE(process_exists(before));  // killed and reaped, no zombie left
  const pid_t after = render_small(dir);
  EXPECT_GT(after, 0);
  EXPECT_NE(after, before);
}

TEST(SvgRendererProcess, RunawayDocumentTimesOut) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  const auto started = Clock::now();
  const auto outcome = rasterize(dir.write("endless.svg", ENDLESS));
  const auto elapsed = Clock::now() - started;
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, svg_text::RENDERER_TIMED_OUT);
  // The deadline is taken when the request goes out, after `started`; past it the helper is
  // killed and reaped, which takes milliseconds even on a busy machine. A helper left to run
  // would go on for minutes.
  EXPECT_GE(elapsed, SVG_RENDER_TIMEOUT);
  EXPECT_LT(elapsed, SVG_RENDER_TIMEOUT + std::chrono::seconds(3));
  EXPECT_FALSE(process_exists(before));
  EXPECT_GT(render_small(dir), 0);
}

TEST(SvgRendererProcess, CancelledLoadStopsTheHelperAtOnce) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  CollectingSink sink;
  std::atomic<Clock::rep> cancelled_at{0};
  std::thread canceller([&sink, &cancelled_at] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled_at = Clock::now().time_since_epoch().count();
    sink.cancel = true;
  });
  const auto error = rasterize_svg(DecodeJob{dir.write("endless.svg", ENDLESS), 1.0f, 16384}, sink);
  const auto returned = Clock::now();
  canceller.join();
  EXPECT_FALSE(error);
  EXPECT_TRUE(sink.frames.empty());
  // Measured from the cancel itself: the render would otherwise run to its 10 s time-out.
  EXPECT_LT(returned - Clock::time_point(Clock::duration(cancelled_at.load())), std::chrono::seconds(2));
  EXPECT_FALSE(process_exists(before));
  EXPECT_GT(render_small(dir), 0);
}

TEST(SvgRendererProcess, HelperHoldsOnlyItsOwnDescriptorsAndLimits) {
  TempDir dir;
  // A descriptor of ours without close-on-exec must not leak into the helper.
  const pid_t earlier = render_small(dir);
  const int leaked = open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The crash forces a new helper, started while `leaked` is open.
  const auto crashed = rasterize(dir.write("crash.svg", CRASHING));
  ASSERT_TRUE(crashed.error);
  EXPECT_EQ(*crashed.error, svg_text::RENDERER_CRASHED);
  const pid_t helper = render_small(dir);
  close(leaked);
  ASSERT_GT(helper, 0);
  ASSERT_NE(helper, earlier);

  const fs::path fds = "/proc/" + std::to_string(helper) + "/fd";
  std::set<std::string> open_fds;
  for (const auto& entry : fs::directory_iterator(fds)) {
    open_fds.insert(entry.path().filename().string());
  }
  EXPECT_EQ(open_fds, (std::set<std::string>{"0", "1", "2", "3", "4"}));
  for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(fs::read_symlink(fds / fd), "/dev/null");

#ifndef ORVANE_SANITIZED
  std::ifstream limits("/proc/" + std::to_string(helper) + "/limits");
  std::string line;
  bool found = false;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max address space")) {
      found = true;
      EXPECT_NE(line.find("2147483648"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(found);
#endif
}

// Both the panic of a crashing document and GLib's warnings stay out of our stdout and stderr.
TEST(SvgRendererProcess, NothingReachesOurOutput) {
  TempDir dir;
  const fs::path captured = dir.path() / "captured.txt";
  const int sink_fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(sink_fd, 0);
  fflush(stdout);
  fflush(stderr);
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  dup2(sink_fd, 1);
  dup2(sink_fd, 2);
  const auto crashed = rasterize(dir.write("crash.svg", CRASHING));
  const auto noisy = rasterize(dir.write("noisy.svg", NOISY));
  const auto broken = rasterize(dir.write("broken.svg", "<svg><unclosed>"));
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(sink_fd);
  ASSERT_TRUE(crashed.error);
  EXPECT_EQ(*crashed.error, svg_text::RENDERER_CRASHED);
  ASSERT_TRUE(noisy.error);
  EXPECT_EQ(*noisy.error, svg_text::RENDERER_CRASHED);
  ASSERT_TRUE(broken.error);
  EXPECT_NE(*broken.error, svg_text::RENDERER_CRASHED);
  EXPECT_EQ(fs::file_size(captured), 0u);
}

}  // namespace
}  // namespace orvane::decode
