#include "decode/formats/svg/svg_renderer_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares the pidfd functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/os_error.hpp"
#include "decode/decoded_image.hpp"
#include "decode/formats/svg/svg_data.hpp"
#include "decode/formats/svg/svg_protocol.hpp"
#include "decode/texts.hpp"

extern char** environ;

namespace orvane::decode {
namespace {

using Clock = std::chrono::steady_clock;
namespace text = svg_text;

// How often a wait looks at the cancel flag.
constexpr std::chrono::milliseconds CANCEL_POLL_INTERVAL{20};
// A helper whose address space has grown past this after a document (librsvg and its caches keep
// some of what a hostile document made them allocate) is replaced before the next one, so every
// document starts well inside the helper's address-space limit.
[[maybe_unused]] constexpr uint64_t HELPER_RESTART_ADDRESS_SPACE = uint64_t{768} << 20;

// The CPU budget sent with each document (see set_svg_document_cpu_seconds).
std::atomic<uint32_t>& document_cpu_seconds() {
  static std::atomic<uint32_t> seconds{svg_wire::DOCUMENT_CPU_SECONDS};
  return seconds;
}
static_assert(svg_wire::DOCUMENT_CPU_SECONDS == SVG_RENDER_TIMEOUT.count());

// The wall-clock bound of each document (see set_svg_document_wall_seconds).
std::atomic<uint32_t>& document_wall_seconds() {
  static std::atomic<uint32_t> seconds{static_cast<uint32_t>(SVG_RENDER_WALL_TIMEOUT.count())};
  return seconds;
}

// The running helper's pidfd for kill_svg_renderer_now, which cannot wait for the renderer's
// lock; -1 while none runs.
std::atomic<int> g_live_pidfd{-1};

// True when a wait status is a helper ended by its CPU limit (RLIMIT_CPU's SIGXCPU): the document
// used up its CPU time.
bool ended_by_cpu_limit(const std::optional<int>& status) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXCPU;
}

// Size of a process's address space in bytes, from /proc/<pid>/statm; 0 when unknown.
[[maybe_unused]] uint64_t address_space_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  std::FILE* statm = std::fopen(path.c_str(), "re");
  if (statm == nullptr) return 0;
  // The first field: the size in pages. from_chars reports a number too large for 64 bits, which
  // fscanf would not.
  char text[32] = {};
  const bool read = std::fgets(text, sizeof text, statm) != nullptr;
  std::fclose(statm);
  uint64_t pages = 0;
  if (!read || std::from_chars(text, text + std::strlen(text), pages).ec != std::errc{}) return 0;
  const long page_size = sysconf(_SC_PAGESIZE);
  return page_size > 0 ? pages * static_cast<uint64_t>(page_size) : 0;
}

// The helper beside the running program (the build tree, and every test and tool there), else in
// the installed layout's helper folder relative to the program (bin/../libexec/orvane), so an
// installed copy works wherever its prefix is.
std::filesystem::path& helper_program_override() {
  static std::filesystem::path* program = new std::filesystem::path();
  return *program;
}

std::filesystem::path helper_path() {
  if (!helper_program_override().empty()) return helper_program_override();
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ORVANE_SVG_HELPER_NAME;
  std::filesystem::path beside = self.parent_path() / ORVANE_SVG_HELPER_NAME;
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  const std::filesystem::path installed =
      self.parent_path() / ORVANE_SVG_HELPER_RELATIVE_DIR / ORVANE_SVG_HELPER_NAME;
  if (std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal();
  return beside;
}

// Serves the callers one at a time (render_svg_in_helper) and guards the helper's state.
std::mutex& renderer_mutex();

// Why a transfer with the helper stopped.
enum class Stop { DONE, DEADLINE, CANCELLED, BROKEN };

class RendererProcess {
 public:
  SvgRenderOutcome render(std::span<const uint8_t> data, float svg_scale, uint64_t max_texture_side,
                          const std::function<bool()>& cancelled) {
    retiring_ = false;
    SvgRenderOutcome outcome = exchange(data, svg_scale, max_texture_side, cancelled);
    if (pid_ > 0 && retiring_) stop();
#ifndef ORVANE_SANITIZED
    // (Sanitizer runtimes reserve terabytes of shadow memory, and such builds set no limit.)
    if (pid_ > 0 && address_space_of(pid_) > HELPER_RESTART_ADDRESS_SPACE) stop();
#endif
    return outcome;
  }

  pid_t pid() const { return pid_; }

 private:
  SvgRenderOutcome exchange(std::span<const uint8_t> data, float svg_scale,
                            uint64_t max_texture_side, const std::function<bool()>& cancelled) {
    if (data.size() > MAX_WHOLE_FILE_SIZE) return make_error(text::FILE_TOO_LARGE);
    if (pid_ > 0 && has_exited()) stop();
    if (pid_ < 0) {
      if (auto failure = start()) return make_error(*failure);
    }
    // The CPU bound is the helper's own (its CPU limit, armed for each document); this one is for
    // a helper that does not get to use its CPU time at all.
    deadline_ = Clock::now() + std::chrono::seconds(document_wall_seconds().load());
    cancelled_ = &cancelled;

    svg_wire::RequestHeader request;
    request.data_size = static_cast<uint32_t>(data.size());
    request.svg_scale = svg_scale;
    request.cpu_seconds = document_cpu_seconds().load(std::memory_order_relaxed);
    request.max_texture_side = max_texture_side;
    Stop stop = send_all(&request, sizeof request);
    if (stop == Stop::DONE) stop = send_all(data.data(), data.size());

    svg_wire::ResponseHeader response;
    if (stop == Stop::DONE) stop = receive_all(&response, sizeof response);
    if (stop != Stop::DONE) return failed(stop);
    if (svg_wire::check_response(response)) return failed_with(text::RENDERER_BAD_OUTPUT);
    // A retiring helper exits after this answer; it is reaped once the answer is read.
    retiring_ = (response.flags & svg_wire::RESPONSE_RETIRING) != 0;

    if (response.status == static_cast<uint32_t>(svg_wire::Status::FAILED)) {
      std::string message(static_cast<size_t>(response.payload_size), '\0');
      stop = receive_all(message.data(), message.size());
      if (stop != Stop::DONE) return failed(stop);
      const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
      if (message.empty() || !is_valid_utf8({bytes, message.size()})) {
        return failed_with(text::RENDERER_BAD_OUTPUT);
      }
      return make_error(std::move(message));
    }
    SvgRaster raster;
    raster.intrinsic_width = response.intrinsic_width;
    raster.intrinsic_height = response.intrinsic_height;
    raster.width = response.width;
    raster.height = response.height;
    raster.rgba.resize(static_cast<size_t>(response.payload_size));
    stop = receive_all(raster.rgba.data(), raster.rgba.size());
    if (stop != Stop::DONE) return failed(stop);
    return raster;
  }

  // Starts the helper with its stdin, stdout and stderr on /dev/null and one end of a socket
  // pair as its fds 3 and 4; every other descriptor is closed in the child. A socket rather than
  // pipes lets our writes use MSG_NOSIGNAL, so a dead helper never raises SIGPIPE here.
  std::optional<std::string> start() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
      return std::string(text::RENDERER_NOT_STARTED) + ": " + os_error_text(errno);
    }
    // Keep the child's end clear of 0..4, which the file actions below overwrite.
    const int child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    const int dup_errno = errno;
    close(ends[1]);
    if (child_end < 0) {
      close(ends[0]);
      return std::string(text::RENDERER_NOT_STARTED) + ": " + os_error_text(dup_errno);
    }
    // The helper does blocking I/O on its end.
    fcntl(child_end, F_SETFL, fcntl(child_end, F_GETFL) & ~O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child_end, svg_wire::HELPER_REQUEST_FD);
    posix_spawn_file_actions_adddup2(&actions, child_end, svg_wire::HELPER_RESPONSE_FD);
    posix_spawn_file_actions_addclosefrom_np(&actions, svg_wire::HELPER_RESPONSE_FD + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig :
         {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGXCPU, SIGUSR1, SIGUSR2}) {
      sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    const std::string path = helper_path().string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(child_end);
    if (spawned != 0) {
      close(ends[0]);
      return std::string(text::RENDERER_NOT_STARTED) + ": " + os_error_text(spawned);
    }
    pid_ = child;
    socket_ = ends[0];
    // A descriptor for exactly this process: signals sent through it can never reach another
    // process that later gets the same id. Kernels before 5.3 have none; see signal_helper.
    pidfd_ = pidfd_open(child, 0);
    ++generation_;
    g_live_pidfd.store(pidfd_);
    watch_for_exit();
    return std::nullopt;
  }

  // A helper that ends while idle (killed, or out of memory) is reaped when it ends, not when the
  // next document comes: a thread waits on a copy of its pidfd, which becomes readable when the
  // process has exited, and then reaps it under the renderer's lock, unless by then this helper
  // has been stopped and reaped already (another generation runs, or none).
  void watch_for_exit() {
    if (pidfd_ < 0) return;
    const int watched = fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
    if (watched < 0) return;
    const uint64_t generation = generation_;
    try {
      std::thread([this, watched, generation] {
        pollfd entry{watched, POLLIN, 0};
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        close(watched);
        std::lock_guard lock(renderer_mutex());
        if (generation_ == generation && pid_ > 0) has_exited();
      }).detach();
    } catch (const std::system_error&) {
      close(watched);  // no thread to be had: the next document finds the helper gone, as before
    }
  }

  // True when an idle helper has ended since its last answer. Either it is reaped here, or it
  // is no longer our child to reap (someone else in the process reaped it, or SIGCHLD is
  // ignored): then its id may already name another process, so it is forgotten unsignalled.
  bool has_exited() {
    const pid_t reaped = waitpid(pid_, nullptr, WNOHANG);
    if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
      forget();
      return true;
    }
    return false;
  }

  // Kills the helper and reaps it; the wait status when it was reaped here.
  std::optional<int> stop() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    std::optional<int> ended;
    if (pid_ > 0 && signal_helper(SIGKILL)) {
      int status = 0;
      pid_t reaped = -1;
      while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
      }
      if (reaped == pid_) ended = status;
    }
    forget();
    return ended;
  }

  // Sends a signal to the helper only while it is certainly ours: through its pidfd, or, without
  // one, while it is still our unreaped child (an unreaped child's id is never handed out again).
  // False when it is gone or no longer ours.
  bool signal_helper(int signal_number) const {
    if (pidfd_ >= 0) return pidfd_send_signal(pidfd_, signal_number, nullptr, 0) == 0;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return false;  // ECHILD: not our child any more
    }
    return kill(pid_, signal_number) == 0 || errno != ESRCH;
  }

  void forget() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    g_live_pidfd.store(-1);
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
  }

  SvgRenderOutcome failed_with(const char* message) {
    stop();
    return make_error(message);
  }

  SvgRenderOutcome failed(Stop why) {
    // A helper that ended by itself is reaped here, so the wait status tells why.
    const std::optional<int> ended = stop();
    switch (why) {
      case Stop::CANCELLED:
        return SvgRenderCancelled{};
      case Stop::DEADLINE:
        return make_error(text::RENDERER_TIMED_OUT);
      default:
        return make_error(ended_by_cpu_limit(ended) ? text::RENDERER_TIMED_OUT
                                                    : text::RENDERER_CRASHED);
    }
  }

  // Waits until the socket is ready for `events`, the deadline passes or the load is cancelled.
  Stop wait_for(short events) {
    for (;;) {
      if (*cancelled_ && (*cancelled_)()) return Stop::CANCELLED;
      const auto now = Clock::now();
      if (now >= deadline_) return Stop::DEADLINE;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
      const auto slice = std::min<std::chrono::milliseconds>(left + std::chrono::milliseconds(1),
                                                             CANCEL_POLL_INTERVAL);
      pollfd entry{socket_, events, 0};
      const int ready = poll(&entry, 1, static_cast<int>(slice.count()));
      if (ready < 0 && errno != EINTR) return Stop::BROKEN;
      if (ready > 0) {
        if (entry.revents & events) return Stop::DONE;
        if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return Stop::BROKEN;
      }
    }
  }

  Stop send_all(const void* buffer, size_t size) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
      const ssize_t put = send(socket_, in, size, MSG_NOSIGNAL);
      if (put > 0) {
        in += put;
        size -= static_cast<size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (const Stop stop = wait_for(POLLOUT); stop != Stop::DONE) return stop;
        continue;
      }
      return Stop::BROKEN;
    }
    return Stop::DONE;
  }

  Stop receive_all(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
      const ssize_t got = recv(socket_, out, size, 0);
      if (got > 0) {
        out += got;
        size -= static_cast<size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (const Stop stop = wait_for(POLLIN); stop != Stop::DONE) return stop;
        continue;
      }
      return Stop::BROKEN;  // end of data: the helper is gone
    }
    return Stop::DONE;
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int socket_ = -1;
  uint64_t generation_ = 0;  // counts the helpers started
  bool retiring_ = false;
  Clock::time_point deadline_{};
  const std::function<bool()>* cancelled_ = nullptr;
};

std::mutex& renderer_mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// Never destroyed: detached decode threads may still use it while the process exits. When the
// process ends, the helper reads the end of its request stream and exits too.
RendererProcess& renderer() {
  static RendererProcess* process = new RendererProcess();
  return *process;
}

}  // namespace

SvgRenderOutcome render_svg_in_helper(std::span<const uint8_t> data, float svg_scale,
                                      uint64_t max_texture_side,
                                      const std::function<bool()>& cancelled) {
  std::lock_guard lock(renderer_mutex());
  return renderer().render(data, svg_scale, max_texture_side, cancelled);
}

void set_svg_document_cpu_seconds(uint32_t seconds) {
  document_cpu_seconds().store(std::clamp<uint32_t>(seconds, 1, svg_wire::MAX_DOCUMENT_CPU_SECONDS),
                               std::memory_order_relaxed);
}

void set_svg_document_wall_seconds(uint32_t seconds) {
  document_wall_seconds().store(
      std::clamp<uint32_t>(seconds, 1, svg_wire::MAX_DOCUMENT_CPU_SECONDS),
      std::memory_order_relaxed);
}

void set_svg_helper_program(const std::filesystem::path& program) {
  std::lock_guard lock(renderer_mutex());
  helper_program_override() = program;
}

void kill_svg_renderer_now() {
  // Through the pidfd only: it names exactly the helper even if another thread reaps it now.
  // (Without pidfds the helper ends when it reads the end of its request stream.)
  const int pidfd = g_live_pidfd.load();
  if (pidfd >= 0) pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
}

pid_t svg_renderer_pid() {
  std::lock_guard lock(renderer_mutex());
  return renderer().pid();
}

}  // namespace orvane::decode
