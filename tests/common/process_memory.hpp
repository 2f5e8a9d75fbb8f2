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

// Joins this process to a new Job Object whose limit is the commit charge it has now plus
// `headroom` bytes. True when the system holds the process to it: a commit past the limit is
// refused. False where the limit is not kept (Wine).
inline bool cap_commit_above_current(size_t headroom) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(),
                            reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    return false;
  }
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  limits.ProcessMemoryLimit = counters.PrivateUsage + headroom;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    return false;  // the job handle stays open for the life of the process
  }
  void* beyond = VirtualAlloc(nullptr, headroom + (size_t{1} << 20), MEM_COMMIT | MEM_RESERVE,
                              PAGE_READWRITE);
  if (beyond == nullptr) return true;
  VirtualFree(beyond, 0, MEM_RELEASE);
  return false;
}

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
