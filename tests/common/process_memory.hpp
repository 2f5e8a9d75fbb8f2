// Memory caps and peak-memory figures for tests that run a decode in a child process. Linux caps
// with setrlimit and reads getrusage; Windows has neither, so there the cap is a Job Object's
// memory limit (the process's commit charge) and the figure is the peak working set.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvane::test_support {

// The reason a Windows test gives when it cannot check memory use under Wine.
inline constexpr const char* WINE_KEEPS_NO_MEMORY_LIMIT =
    "Wine keeps no memory limit of a Job Object (the limit is not even stored), so what this "
    "checks with the cap on Windows is not checked here";

// Holds this process, while it lives, to the commit charge it has at the start plus `headroom`
// bytes: the process joins a Job Object of its own (for good; a process cannot leave a job) whose
// memory limit is lifted again at the end. held() tells whether the system keeps the limit: a
// commit past it is refused. Wine does not.
class CommitCap {
 public:
  explicit CommitCap(size_t headroom) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
      return;
    }
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_ == nullptr || !AssignProcessToJobObject(job_, GetCurrentProcess())) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = counters.PrivateUsage + headroom;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      return;
    }
    void* beyond = VirtualAlloc(nullptr, headroom + (size_t{1} << 20), MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
    held_ = beyond == nullptr;
    if (beyond != nullptr) VirtualFree(beyond, 0, MEM_RELEASE);
  }
  ~CommitCap() {
    if (job_ == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION none{};
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &none, sizeof none);
    CloseHandle(job_);
  }
  CommitCap(const CommitCap&) = delete;
  CommitCap& operator=(const CommitCap&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE job_ = nullptr;
  bool held_ = false;
};

// In a child process that ends with it: the cap of CommitCap, kept for the rest of the process.
inline bool cap_commit_above_current(size_t headroom) { return (new CommitCap(headroom))->held(); }

// Peak working set of this process (the most bytes it had resident), bytes.
inline uint64_t peak_working_set() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

// Whether the figure follows what the process touches: 32 MiB touched must show.
inline bool peak_working_set_is_reported() {
  const uint64_t before = peak_working_set();
  constexpr size_t TOUCHED = size_t{32} << 20;
  std::vector<unsigned char> block(TOUCHED);
  for (size_t i = 0; i < TOUCHED; i += 4096) block[i] = static_cast<unsigned char>(i >> 12);
  volatile unsigned char kept = block[TOUCHED / 2];
  (void)kept;
  return before != 0 && peak_working_set() >= before + (size_t{24} << 20);
}

}  // namespace orvane::test_support
#endif  // _WIN32
