// Lifecycle of the Windows helper (test_svg_renderer_process.cpp has what every platform shares):
// replaced after a crash in the middle of a document or between documents, inheriting none of our
// handles, held in a job that ends it together with the viewer.
#include <gtest/gtest.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/build_paths.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "test_svg_support.hpp"

namespace orvane::decode {
namespace {

namespace fs = std::filesystem;
using testing::expect_a_fresh_helper;
using testing::expect_crash_outcome;
using testing::rasterize;
using testing::render_small;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle open_process(pid_t pid, DWORD access) {
  return OwnedHandle(pid > 0 ? OpenProcess(access, FALSE, static_cast<DWORD>(pid)) : nullptr);
}

bool process_running(pid_t pid) {
  const OwnedHandle process = open_process(pid, SYNCHRONIZE);
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Waits up to `limit` for the process to end; true when it has.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const OwnedHandle process = open_process(pid, SYNCHRONIZE);
  if (!process) return true;
  return WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

void terminate(pid_t pid) {
  const OwnedHandle process = open_process(pid, PROCESS_TERMINATE | SYNCHRONIZE);
  ASSERT_TRUE(process) << "cannot open process " << pid;
  TerminateProcess(process.get(), 3);
  WaitForSingleObject(process.get(), INFINITE);
}

TEST(SvgRendererProcess, CrashMidDocumentGivesTextAndTheNextDocumentGetsAFreshHelper) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  const fs::path busy = dir.write("endless.svg", testing::endless_svg());
  // The helper dies while it renders, as it would on an access violation.
  std::thread crasher([before] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    terminate(before);
  });
  const auto crashed = rasterize(busy);
  crasher.join();
  expect_crash_outcome(crashed);
  expect_a_fresh_helper(dir, before);
}

TEST(SvgRendererProcess, HelperThatDiedBetweenDocumentsIsReplaced) {
  TempDir dir;
  const pid_t before = render_small(dir);
  ASSERT_GT(before, 0);
  terminate(before);
  expect_a_fresh_helper(dir, before);
}

// Inheritable handles of ours (of the kind a library might leave behind) do not reach the helper:
// none of their values names a handle in the helper's table.
TEST(SvgRendererProcess, HelperInheritsNoneOfOurHandles) {
  TempDir dir;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  std::vector<OwnedHandle> events;
  for (int i = 0; i < 256; ++i) {
    events.emplace_back(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(events.back());
  }
  const pid_t old_helper = svg_renderer_pid();
  if (old_helper > 0) terminate(old_helper);
  const pid_t helper = render_small(dir);  // started while the events exist
  ASSERT_GT(helper, 0);
  const OwnedHandle process = open_process(helper, PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION);
  ASSERT_TRUE(process);
  int found = 0;
  for (size_t i = events.size() - 64; i < events.size(); ++i) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process.get(), events[i].get(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      ++found;
      CloseHandle(copy);
    }
  }
  EXPECT_EQ(found, 0);

  BOOL in_job = FALSE;
  ASSERT_TRUE(IsProcessInJob(process.get(), nullptr, &in_job));
  EXPECT_TRUE(in_job);
}

// Every process whose parent is `parent` and whose image is orvane-svg-render.exe.
std::vector<pid_t> helpers_of(DWORD parent) {
  std::vector<pid_t> found;
  const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent &&
        std::wstring(entry.szExeFile).ends_with(L"orvane-svg-render.exe")) {
      found.push_back(static_cast<pid_t>(entry.th32ProcessID));
    }
  }
  return found;
}

// A viewer that dies in the middle of a render takes its helper with it (the job closes).
TEST(SvgRendererProcess, HelperEndsWithAViewerThatDies) {
  const fs::path probe = test_support::bin_dir() / "orvane-probe.exe";
  if (!fs::exists(probe)) GTEST_SKIP() << "orvane-probe.exe is not built";
  TempDir dir;
  const fs::path busy = dir.write("endless.svg", testing::endless_svg());
  std::wstring command = L"\"" + probe.wstring() + L"\" decode \"" + busy.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
  const OwnedHandle viewer(info.hProcess), thread(info.hThread);
  std::vector<pid_t> helpers;
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (helpers.empty() && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    helpers = helpers_of(info.dwProcessId);
  }
  ASSERT_EQ(helpers.size(), 1u) << "no helper appeared";
  // Long enough for the helper to have read its few megabytes of request and to be rendering,
  // where only the job can end it (Wine reports no CPU or memory figures of other processes to
  // tell that more exactly); well inside the render time-out.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(process_running(helpers[0]));
  TerminateProcess(viewer.get(), 9);
  WaitForSingleObject(viewer.get(), INFINITE);
  // Well before the render would have ended or timed out on its own.
  EXPECT_TRUE(ends_within(helpers[0], std::chrono::seconds(3)));
}

}  // namespace
}  // namespace orvane::decode
