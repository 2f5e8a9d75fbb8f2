// Lifecycle of the guarded SVG renderer on every platform: one helper reused across documents,
// and a runaway document or a cancelled load ending that helper in time, with a fresh one taking
// the next document. What only one platform has is in test_svg_renderer_posix.cpp and
// test_svg_renderer_windows.cpp.
#include <gtest/gtest.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/texts.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using testing::CollectingSink;
using testing::rasterize;
using testing::render_small;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

#ifdef _WIN32
constexpr const char* HELPER_FILE_NAME = "orvane-svg-render.exe";

// The helper still runs.
bool helper_alive(pid_t pid) {
  if (pid <= 0) return false;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

fs::path program_of(pid_t pid) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return {};
  std::wstring name(32768, L'\0');
  DWORD size = static_cast<DWORD>(name.size());
  const bool known = QueryFullProcessImageNameW(process, 0, name.data(), &size);
  CloseHandle(process);
  if (!known) return {};
  name.resize(size);
  return fs::path(name);
}
#else
constexpr const char* HELPER_FILE_NAME = "orvane-svg-render";

// The helper still exists, a zombie not yet reaped included.
bool helper_alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

fs::path program_of(pid_t pid) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}
#endif

TEST(SvgRendererProcess, OneHelperServesSuccessiveDocuments) {
  TempDir dir;
  const pid_t first = render_small(dir);
  ASSERT_GT(first, 0);
  EXPECT_EQ(program_of(first).filename(), HELPER_FILE_NAME);
  EXPECT_EQ(render_small(dir), first);
  EXPECT_EQ(render_small(dir), first);
}

TEST(SvgRendererProcess, RunawayDocumentTimesOut) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  const fs::path busy = dir.write("endless.svg", testing::endless_svg());
#ifndef _WIN32
  // The bound is the helper's CPU time for the document, which the reaped helper's figures show.
  const double children_before = testing::children_cpu_seconds();
#endif
  const auto started = Clock::now();
  const auto outcome = rasterize(busy);
  const auto elapsed = Clock::now() - started;
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, svg_text::RENDERER_TIMED_OUT);
  EXPECT_FALSE(helper_alive(before));
#ifndef _WIN32
  const double used = testing::children_cpu_seconds() - children_before;
  // The helper's CPU limit counts whole seconds from what it had used before, rounded up.
  EXPECT_GE(used, static_cast<double>(SVG_RENDER_TIMEOUT.count()) - 0.05);
  EXPECT_LT(used, static_cast<double>(SVG_RENDER_TIMEOUT.count()) + 1.5);
  // A helper left to run would go on for minutes; the wall-clock bound is well above.
  EXPECT_LT(elapsed, SVG_RENDER_WALL_TIMEOUT);
#else
  // A helper left to run would go on for minutes. Its CPU time (which the viewer reads as it
  // waits) is gone with it; the bound is reached at least as late as the CPU time it measures,
  // for a renderer on one thread.
  EXPECT_GE(elapsed, SVG_RENDER_TIMEOUT);
  EXPECT_LT(elapsed, SVG_RENDER_WALL_TIMEOUT);
#endif
  EXPECT_GT(render_small(dir), 0);
}

TEST(SvgRendererProcess, CancelledLoadStopsTheHelperAtOnce) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  const fs::path busy = dir.write("endless.svg", testing::endless_svg());
  CollectingSink sink;
  std::atomic<Clock::rep> cancelled_at{0};
  std::thread canceller([&sink, &cancelled_at] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled_at = Clock::now().time_since_epoch().count();
    sink.cancel = true;
  });
  const auto error = rasterize_svg(DecodeJob{busy, 1.0f, 16384}, sink);
  const auto returned = Clock::now();
  canceller.join();
  EXPECT_FALSE(error);
  EXPECT_TRUE(sink.frames.empty());
  // Measured from the cancel itself: the render would otherwise run to its 10 s time-out.
  EXPECT_LT(returned - Clock::time_point(Clock::duration(cancelled_at.load())),
            std::chrono::seconds(2));
  EXPECT_FALSE(helper_alive(before));
  EXPECT_GT(render_small(dir), 0);
}

}  // namespace
}  // namespace orvane::decode
