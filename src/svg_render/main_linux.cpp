// orvane-svg-render: the guarded SVG renderer. librsvg 2.54 can abort, panic, overflow its stack
// or run for minutes on hostile documents, so the viewer runs it in this process of its own and
// talks to it over two pipes (see decode/formats/svg/svg_protocol.hpp). This process limits its own
// address space and the CPU time of each request (the viewer reports a helper ended by that limit
// as the render's time-out); the viewer adds a wall-clock bound well above it for a helper that is
// stopped or starved. It exits when its request pipe closes.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/formats/svg/svg_protocol.hpp"
#include "svg_render/answer.hpp"
#include "svg_render/render_document.hpp"

namespace {

using namespace orvane::decode::svg_wire;

#ifndef ORVANE_SANITIZED
// Generous for an 8192-pixel raster, librsvg's intermediate surfaces and fontconfig's caches, and
// for librsvg to reach its own limit of 1,000,000 loaded elements (about 1.5 GB) and report it;
// small enough that a runaway allocation ends here instead of straining the machine.
constexpr rlim_t ADDRESS_SPACE_LIMIT = rlim_t{2} << 30;  // 2 GiB
#endif
// Exit status of a helper that could not bound a document's CPU time.
constexpr int EXIT_NO_CPU_LIMIT = 4;

// Reads exactly size bytes. Returns false on end of data or an error.
bool read_exact(int fd, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = read(fd, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool write_exact(int fd, const void* buffer, size_t size) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t put = write(fd, in, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    in += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void limit_resources() {
  // glibc gives each thread that allocates (librsvg renders filters on a thread pool) a heap
  // arena that reserves 64 MiB of address space; a few shared arenas keep the reservation small.
  mallopt(M_ARENA_MAX, 2);
#ifndef ORVANE_SANITIZED
  const rlimit address_space{ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT};
  setrlimit(RLIMIT_AS, &address_space);
#endif
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

// CPU seconds this process (every thread) has used so far, rounded up.
rlim_t cpu_seconds_used() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
}

// What a document's CPU budget can have of the process's allowance. RLIMIT_CPU counts the whole
// life of the process, so the soft limit is moved to `budget` seconds past what has been used
// before each document; the hard limit is never touched (raising it needs CAP_SYS_RESOURCE, and
// lowering it would be for good), and the soft limit may move freely below it. Crossing the soft
// limit raises SIGXCPU, whose default action ends the helper; the viewer reports the time-out.
struct CpuAllowance {
  bool armed = false;   // the limit for this document is in place
  bool retire = false;  // an inherited hard limit leaves less than a budget for the next one
};

CpuAllowance arm_cpu_limit(uint32_t budget) {
  rlimit cpu{};
  if (getrlimit(RLIMIT_CPU, &cpu) != 0) return {};
  const rlim_t used = cpu_seconds_used();
  rlim_t soft = used + budget;
  bool retire = false;
  if (cpu.rlim_max != RLIM_INFINITY) {
    if (soft >= cpu.rlim_max) soft = cpu.rlim_max;
    // The next document would not get its full budget here; a fresh helper starts from zero.
    retire = cpu.rlim_max - soft < budget;
  }
  cpu.rlim_cur = soft;
  if (setrlimit(RLIMIT_CPU, &cpu) != 0) return {};
  return {true, retire};
}

// Renders one document and writes the answer. False when the answer could not be written.
bool serve(const RequestHeader& request, std::span<const uint8_t> data) {
  const CpuAllowance allowance = arm_cpu_limit(request.cpu_seconds);
  if (!allowance.armed) {
    // Never render without the bound: the viewer reports a crash and starts a fresh helper.
    _exit(EXIT_NO_CPU_LIMIT);
  }
  const auto rendered =
      orvane::svg_render::render_svg_document(data, request.svg_scale, request.max_texture_side);
  const auto write = [](const void* buffer, size_t size) {
    return write_exact(HELPER_RESPONSE_FD, buffer, size);
  };
  return orvane::svg_render::write_answer(rendered, allowance.retire ? RESPONSE_RETIRING : 0,
                                          write) &&
         !allowance.retire;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  limit_resources();
  orvane::svg_render::silence_library_logging();

  for (;;) {
    RequestHeader request;
    if (!read_exact(HELPER_REQUEST_FD, &request, sizeof request)) return 0;
    if (check_request(request)) return 2;
    std::vector<uint8_t> data(request.data_size);
    if (!read_exact(HELPER_REQUEST_FD, data.data(), data.size())) return 2;
    // False also after the last answer of a retiring helper.
    if (!serve(request, data)) return 3;
    data = {};
    malloc_trim(0);  // hand a large document's memory back before waiting for the next one
  }
}
