// The decode thread's side of the guarded SVG renderer on Windows: orvane-svg-render.exe from the
// folder of the running executable, started suspended inside a Job Object (a commit limit, killed
// with the job, no error dialogs), its standard input and output on two anonymous pipes and
// nothing else inherited (PROC_THREAD_ATTRIBUTE_HANDLE_LIST). Anonymous pipes have no overlapped
// I/O, so a transfer runs blocking on a thread of its own while the decode thread watches the
// helper's CPU time, the wall-clock deadline and the cancel flag; ending the job breaks the pipes
// and so ends the transfer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/os_error.hpp"
#include "decode/decoded_image.hpp"
#include "decode/formats/svg/svg_data.hpp"
#include "decode/formats/svg/svg_protocol.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

using Clock = std::chrono::steady_clock;
namespace text = svg_text;

// How often a wait looks at the cancel flag.
constexpr std::chrono::milliseconds CANCEL_POLL_INTERVAL{20};
// Commit charge of the helper (private bytes) past which it is refused more memory: room for an
// 8192-pixel raster, librsvg's and cairo's working memory and the copy of the document.
constexpr SIZE_T HELPER_MEMORY_LIMIT = SIZE_T{2} << 30;
// A helper whose private bytes have grown past this after a document is replaced before the next.
constexpr SIZE_T HELPER_RESTART_PRIVATE_BYTES = SIZE_T{768} << 20;
// Pipe buffer asked for; a raster is a few megabytes, so fewer round trips through the pipe.
constexpr DWORD PIPE_BUFFER_SIZE = DWORD{1} << 20;
// Status the helper is ended with when the viewer stops it.
constexpr UINT KILLED_EXIT_CODE = 0xdead;

// The bounds of each document (set_svg_document_cpu_seconds, set_svg_document_wall_seconds).
std::atomic<uint32_t> g_document_cpu_seconds{static_cast<uint32_t>(SVG_RENDER_TIMEOUT.count())};
std::atomic<uint32_t> g_document_wall_seconds{
    static_cast<uint32_t>(SVG_RENDER_WALL_TIMEOUT.count())};

// Wine gives no CPU time of another process that grows as it runs (GetProcessTimes of the
// helper stays where it started), so there the wall clock stands in for the CPU bound.
bool helper_cpu_time_known() {
  static const bool known = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
  }();
  return known;
}

std::string last_error_text(const char* what) {
  return std::string(what) + ": " + win32_error_text(GetLastError());
}

std::wstring helper_path() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return L"" ORVANE_SVG_HELPER_NAME L".exe";
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    if (self.size() >= 32768) return L"" ORVANE_SVG_HELPER_NAME L".exe";
    self.resize(self.size() * 2);
  }
  const size_t slash = self.find_last_of(L"\\/");
  const std::wstring folder =
      slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1);
  return folder + L"" ORVANE_SVG_HELPER_NAME L".exe";
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

// Why a transfer with the helper stopped.
enum class Stop { DONE, DEADLINE, CANCELLED, BROKEN };

bool write_all(HANDLE pipe, const void* buffer, size_t size) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    DWORD put = 0;
    if (!WriteFile(pipe, in, chunk, &put, nullptr) || put == 0) return false;
    in += put;
    size -= put;
  }
  return true;
}

bool read_all(HANDLE pipe, void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
    DWORD got = 0;
    if (!ReadFile(pipe, out, chunk, &got, nullptr) || got == 0) return false;  // helper gone
    out += got;
    size -= got;
  }
  return true;
}

// What the transfer thread brings back: the answer, or where it broke off.
struct Exchange {
  bool complete = false;
  svg_wire::ResponseHeader header;
  std::string message;        // status FAILED
  std::vector<uint8_t> rgba;  // status RENDERED
  bool bad_output = false;
};

class RendererProcess {
 public:
  SvgRenderOutcome render(std::span<const uint8_t> data, float svg_scale, uint64_t max_texture_side,
                          const std::function<bool()>& cancelled) {
    SvgRenderOutcome outcome = exchange(data, svg_scale, max_texture_side, cancelled);
    if (process_ && private_bytes() > HELPER_RESTART_PRIVATE_BYTES) stop();
    return outcome;
  }

  pid_t pid() const { return process_ ? static_cast<pid_t>(process_id_) : -1; }

 private:
  SvgRenderOutcome exchange(std::span<const uint8_t> data, float svg_scale,
                            uint64_t max_texture_side, const std::function<bool()>& cancelled) {
    if (data.size() > MAX_WHOLE_FILE_SIZE) return make_error(text::FILE_TOO_LARGE);
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) stop();
    if (!process_) {
      if (auto failure = start()) return make_error(*failure);
    }
    // The document is bounded by the helper's own CPU time (user and kernel, every thread), so a
    // busy machine does not time it out; the wall-clock bound, well above, covers a helper that
    // does not run at all.
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(g_document_wall_seconds.load());
    const std::optional<double> cpu_before = cpu_seconds();
    const double cpu_budget = static_cast<double>(g_document_cpu_seconds.load());

    svg_wire::RequestHeader request;
    request.data_size = static_cast<uint32_t>(data.size());
    request.svg_scale = svg_scale;
    request.max_texture_side = max_texture_side;

    std::packaged_task<Exchange()> task([this, request, data] {
      Exchange result;
      if (!write_all(request_pipe_.get(), &request, sizeof request) ||
          !write_all(request_pipe_.get(), data.data(), data.size()) ||
          !read_all(response_pipe_.get(), &result.header, sizeof result.header)) {
        return result;
      }
      if (svg_wire::check_response(result.header)) {
        result.bad_output = true;
        return result;
      }
      const auto size = static_cast<size_t>(result.header.payload_size);
      if (result.header.status == static_cast<uint32_t>(svg_wire::Status::FAILED)) {
        result.message.resize(size);
        result.complete = read_all(response_pipe_.get(), result.message.data(), size);
      } else {
        result.rgba.resize(size);
        result.complete = read_all(response_pipe_.get(), result.rgba.data(), size);
      }
      return result;
    });
    std::future<Exchange> answer = task.get_future();
    std::thread transfer;
    try {
      transfer = std::thread(std::move(task));
    } catch (const std::system_error&) {
      stop();
      return make_error(text::RENDERER_NOT_STARTED);
    }

    Stop why = Stop::DONE;
    while (answer.wait_for(CANCEL_POLL_INTERVAL) != std::future_status::ready) {
      if (cancelled && cancelled()) {
        why = Stop::CANCELLED;
      } else if (Clock::now() >= deadline) {
        why = Stop::DEADLINE;
      } else if (const std::optional<double> cpu = cpu_seconds(); cpu && cpu_before) {
        if (*cpu - *cpu_before < cpu_budget) continue;
        why = Stop::DEADLINE;
      } else if (Clock::now() >= started + std::chrono::duration<double>(cpu_budget)) {
        // No CPU figures (Wine has none of another process): the wall clock stands in.
        why = Stop::DEADLINE;
      } else {
        continue;
      }
      kill();  // the pipes break and the transfer thread returns
      break;
    }
    Exchange result = answer.get();
    transfer.join();

    if (why == Stop::CANCELLED) {
      stop();
      return SvgRenderCancelled{};
    }
    if (why == Stop::DEADLINE) {
      stop();
      return make_error(text::RENDERER_TIMED_OUT);
    }
    if (result.bad_output) return failed_with(text::RENDERER_BAD_OUTPUT);
    if (!result.complete) return failed_with(text::RENDERER_CRASHED);
    if (result.header.status == static_cast<uint32_t>(svg_wire::Status::FAILED)) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(result.message.data());
      if (result.message.empty() || !is_valid_utf8({bytes, result.message.size()})) {
        return failed_with(text::RENDERER_BAD_OUTPUT);
      }
      return make_error(std::move(result.message));
    }
    SvgRaster raster;
    raster.intrinsic_width = result.header.intrinsic_width;
    raster.intrinsic_height = result.header.intrinsic_height;
    raster.width = result.header.width;
    raster.height = result.header.height;
    raster.rgba = std::move(result.rgba);
    return raster;
  }

  std::optional<std::string> start() {
    SECURITY_ATTRIBUTES no_inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE request_read = nullptr, request_write = nullptr;
    if (!CreatePipe(&request_read, &request_write, &no_inherit, PIPE_BUFFER_SIZE)) {
      return last_error_text(text::RENDERER_NOT_STARTED);
    }
    Handle child_in(request_read), request(request_write);
    HANDLE response_read = nullptr, response_write = nullptr;
    if (!CreatePipe(&response_read, &response_write, &no_inherit, PIPE_BUFFER_SIZE)) {
      return last_error_text(text::RENDERER_NOT_STARTED);
    }
    Handle response(response_read), child_out(response_write);
    // Only the child's two ends may be inherited, and only by this child: they are listed below.
    if (!SetHandleInformation(child_in.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !SetHandleInformation(child_out.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return last_error_text(text::RENDERER_NOT_STARTED);
    }

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return last_error_text(text::RENDERER_NOT_STARTED);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY |
                                              JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.ProcessMemoryLimit = HELPER_MEMORY_LIMIT;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      return last_error_text(text::RENDERER_NOT_STARTED);
    }

    SIZE_T attribute_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size)) {
      return last_error_text(text::RENDERER_NOT_STARTED);
    }
    HANDLE inherited[2] = {child_in.get(), child_out.get()};
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    if (!listed) {
      const std::string failure = last_error_text(text::RENDERER_NOT_STARTED);
      DeleteProcThreadAttributeList(attributes);
      return failure;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in.get();
    startup.StartupInfo.hStdOutput = child_out.get();
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = attributes;

    const std::wstring path = helper_path();
    std::wstring command_line = L"\"" + path + L"\"";
    PROCESS_INFORMATION info{};
    BOOL created = FALSE;
    DWORD create_error = ERROR_SUCCESS;
    // A start the system fails for a passing reason of its own (ERROR_INTERNAL_ERROR, seen from
    // Wine on a machine whose every core is busy; ERROR_NO_SYSTEM_RESOURCES) is tried twice more,
    // 20 ms apart; any other failure is the answer at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) Sleep(20);
      // Suspended until it is inside the job, so no instruction of it runs unlimited.
      created = CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                                   CREATE_UNICODE_ENVIRONMENT,
                               nullptr, nullptr, &startup.StartupInfo, &info);
      create_error = GetLastError();
      if (created ||
          (create_error != ERROR_INTERNAL_ERROR && create_error != ERROR_NO_SYSTEM_RESOURCES)) {
        break;
      }
    }
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
      return std::string(text::RENDERER_NOT_STARTED) + ": " + win32_error_text(create_error);
    }
    Handle process(info.hProcess), thread(info.hThread);
    if (!AssignProcessToJobObject(job.get(), process.get())) {
      const std::string failure = last_error_text(text::RENDERER_NOT_STARTED);
      TerminateProcess(process.get(), KILLED_EXIT_CODE);
      WaitForSingleObject(process.get(), INFINITE);
      return failure;
    }
    ResumeThread(thread.get());

    // The child holds its own copies of its ends now; with ours closed, its death breaks the pipes.
    child_in.reset();
    child_out.reset();
    job_ = std::move(job);
    process_ = std::move(process);
    process_id_ = info.dwProcessId;
    request_pipe_ = std::move(request);
    response_pipe_ = std::move(response);
    return std::nullopt;
  }

  // Ends the helper (and anything it started) at once; its pipes break.
  void kill() {
    if (job_) TerminateJobObject(job_.get(), KILLED_EXIT_CODE);
  }

  // Kills the helper, waits until it has gone and lets go of everything of it.
  void stop() {
    kill();
    if (process_) WaitForSingleObject(process_.get(), INFINITE);
    request_pipe_.reset();
    response_pipe_.reset();
    process_.reset();
    job_.reset();
    process_id_ = 0;
  }

  SvgRenderOutcome failed_with(const char* message) {
    stop();
    return make_error(message);
  }

  // User plus kernel CPU seconds the helper has used, or nothing when they cannot be read.
  std::optional<double> cpu_seconds() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!helper_cpu_time_known() || !process_ ||
        !GetProcessTimes(process_.get(), &created, &exited, &kernel, &user)) {
      return std::nullopt;
    }
    const auto ticks = [](const FILETIME& time) {
      return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // A process that has started has used some CPU time; none at all means no figures.
    if (ticks(kernel) + ticks(user) == 0) return std::nullopt;
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
  }

  SIZE_T private_bytes() const {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(process_.get(),
                                 reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
      return 0;
    }
    return counters.PrivateUsage;
  }

  Handle job_;
  Handle process_;
  DWORD process_id_ = 0;
  Handle request_pipe_;
  Handle response_pipe_;
};

std::mutex& renderer_mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// Never destroyed: detached decode threads may still use it while the process exits. When the
// process ends, its job handle closes and the job kills the helper.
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

pid_t svg_renderer_pid() {
  std::lock_guard lock(renderer_mutex());
  return renderer().pid();
}

void set_svg_document_cpu_seconds(uint32_t seconds) {
  g_document_cpu_seconds.store(
      std::clamp<uint32_t>(seconds, 1, svg_wire::MAX_DOCUMENT_CPU_SECONDS));
}

void set_svg_document_wall_seconds(uint32_t seconds) {
  g_document_wall_seconds.store(
      std::clamp<uint32_t>(seconds, 1, svg_wire::MAX_DOCUMENT_CPU_SECONDS));
}

}  // namespace orvane::decode
