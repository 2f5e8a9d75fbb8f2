// Lifecycle of the POSIX helper (test_svg_renderer_process.cpp has what every platform shares): a
// crash of librsvg gives a text and a fresh helper, which starts with a clean set of descriptors
// and its limits, and nothing the helper prints reaches the viewer's output; a helper that ends
// while idle is reaped then; a helper starved of CPU time is judged by the CPU time it used, and
// one that never runs again by the wall-clock bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/texts.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using testing::expect_a_fresh_helper;
using testing::expect_crash_outcome;
using testing::rasterize;
using testing::render_small;
using testing::TempDir;

// A :lang() selector with a private-use language tag: a Rust panic inside librsvg 2.54, which
// ends the helper process.
const std::string CRASHING = R"(<svg><style>:lang(x-cn) { }</style><g xml:lang="en"/></svg>)";
// Sizes beyond what Pango units hold: librsvg 2.54 panics on them too, with a longer message.
const std::string NOISY = R"(<svg width="200" height="300"><text style="font-size:1e7px;">A</text>)"
                          R"(<text style="letter-spacing:1e7px;">A</text></svg>)";

bool process_exists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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

  expect_crash_outcome(rasterize(dir.write("crash.svg", CRASHING)));
  EXPECT_FALSE(process_exists(before));  // killed and reaped, no zombie left
  expect_a_fresh_helper(dir, before);
}

TEST(SvgRendererProcess, HelperHoldsOnlyItsOwnDescriptorsAndLimits) {
  TempDir dir;
  // A descriptor of ours without close-on-exec must not leak into the helper.
  const pid_t earlier = render_small(dir);
  const int leaked = open("/dev/zero", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The crash forces a new helper, started while `leaked` is open.
  expect_crash_outcome(rasterize(dir.write("crash.svg", CRASHING)));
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

TEST(SvgRendererProcess, AHelperThatEndsWhileIdleIsReapedThen) {
  TempDir dir;
  const pid_t helper = render_small(dir);
  ASSERT_GT(helper, 0);
  ASSERT_EQ(kill(helper, SIGKILL), 0);  // the out-of-memory killer, say, while nothing renders
  // Until it is reaped the helper stays a zombie, which kill(pid, 0) still finds. The reaping
  // follows the exit at once; the bound only keeps a fault from hanging the test.
  const auto deadline = Clock::now() + 20s;
  while (process_exists(helper) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_exists(helper)) << "the helper was left a zombie";
  EXPECT_EQ(svg_renderer_pid(), -1);
  expect_a_fresh_helper(dir, helper);
}

TEST(SvgRendererProcess, AStarvedHelperIsJudgedByItsCpuTimeNotTheClock) {
  // With the default bounds (10 s of CPU, 60 s of wall-clock time) a helper that gets no CPU
  // for longer than the CPU bound, as on a machine whose cores are all busy, still renders.
  TempDir dir;
  const pid_t helper = render_small(dir);
  ASSERT_GT(helper, 0);
  const fs::path small = dir.write("starved.svg", testing::SMALL_SVG);
  ASSERT_EQ(kill(helper, SIGSTOP), 0);
  const auto stopped_at = Clock::now();
  auto outcome = std::async(std::launch::async, [&small] { return rasterize(small); });
  const auto starved = SVG_RENDER_TIMEOUT + 2s;
  const bool early = outcome.wait_for(starved) == std::future_status::ready;
  ASSERT_EQ(kill(helper, SIGCONT), 0);
  const auto result = outcome.get();
  EXPECT_FALSE(early) << "answered while the helper was stopped";
  EXPECT_GE(Clock::now() - stopped_at, starved);
  ASSERT_FALSE(result.error) << *result.error;
  EXPECT_EQ(result.frames.size(), 1u);
  EXPECT_EQ(svg_renderer_pid(), helper);
}

TEST(SvgRendererProcess, AStoppedHelperEndsAtTheWallClockBound) {
  constexpr uint32_t WALL_SECONDS = 2;
  set_svg_document_wall_seconds(WALL_SECONDS);
  TempDir dir;
  const pid_t helper = render_small(dir);
  ASSERT_GT(helper, 0);
  ASSERT_EQ(kill(helper, SIGSTOP), 0);  // it never runs again
  const auto started = Clock::now();
  const auto outcome = rasterize(dir.write("stopped.svg", testing::SMALL_SVG));
  const auto elapsed = Clock::now() - started;
  set_svg_document_wall_seconds(static_cast<uint32_t>(SVG_RENDER_WALL_TIMEOUT.count()));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, svg_text::RENDERER_TIMED_OUT);
  EXPECT_TRUE(outcome.frames.empty());
  EXPECT_GE(elapsed, std::chrono::seconds(WALL_SECONDS));
  EXPECT_FALSE(process_exists(helper));  // killed and reaped
  expect_a_fresh_helper(dir, helper);
}

}  // namespace
}  // namespace orvane::decode
