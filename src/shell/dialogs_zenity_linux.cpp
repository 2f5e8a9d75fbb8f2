// zenity and kdialog as open dialogs: started with an argument vector (never through a shell),
// stdout read, the trailing newline stripped.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

#include "shell/dialog_requests.hpp"

extern char** environ;

namespace orvane::shell::dialogs {
namespace {

// A path longer than this is not a path a dialog returns; more output is not kept.
constexpr size_t kMaxHelperOutput = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// How often a running helper's wait asks whether to cancel.
constexpr std::chrono::milliseconds kCancelPollInterval{100};
// How long a helper asked to end (SIGTERM) may take before it is killed.
constexpr std::chrono::milliseconds kHelperEndGrace{1000};

// Asks a helper to end and, should it not within the grace, kills it. Reaping is the caller's.
void end_helper(pid_t pid) {
  kill(pid, SIGTERM);
  const auto give_up = std::chrono::steady_clock::now() + kHelperEndGrace;
  while (std::chrono::steady_clock::now() < give_up) {
    siginfo_t info{};
    // WNOWAIT: look without reaping, so the pid stays ours until the caller's waitpid.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return;
    }
    usleep(10'000);
  }
  kill(pid, SIGKILL);
}

std::string patterns(const FileRequest& request, bool case_insensitive) {
  std::string out;
  for (const std::string& extension : request.extensions) {
    if (!out.empty()) out += ' ';
    out += case_insensitive ? case_insensitive_glob(extension) : "*." + extension;
  }
  return out;
}

}  // namespace

std::string case_insensitive_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

std::vector<std::string> zenity_arguments(const FileRequest& request) {
  if (request.folder) return {"zenity", "--file-selection", "--directory"};
  // GTK file filters match globs with letter case, hence the bracket patterns.
  return {"zenity", "--file-selection",
          "--file-filter=" + request.filter_name + " | " + patterns(request, true)};
}

std::vector<std::string> kdialog_arguments(const FileRequest& request) {
  if (request.folder) return {"kdialog", "--getexistingdirectory"};
  // KDE's name filters ignore letter case.
  return {"kdialog", "--getopenfilename", ".",
          request.filter_name + " (" + patterns(request, false) + ")"};
}

Answer helper_pick(const std::vector<std::string>& arguments, const std::function<bool()>& cancel) {
  if (arguments.empty()) return {};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return {};
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  // The helpers' own diagnostics (GTK warnings and the like) are not ours to print.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.reset();
  if (spawned != 0) return {};  // not installed or not executable: try the next way

  std::string output;
  char buffer[4096];
  bool cancelled = false;
  for (;;) {
    pollfd ready{read_end.get(), POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(kCancelPollInterval.count()));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) {
      if (cancel && cancel()) {
        cancelled = true;
        break;
      }
      continue;
    }
    const ssize_t n = read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() < kMaxHelperOutput) output.append(buffer, static_cast<size_t>(n));
  }
  read_end.reset();
  // The child is ours and not reaped yet, so its process id cannot name anyone else.
  if (cancelled) end_helper(pid);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (cancelled) return {Outcome::Cancelled, std::nullopt};
  if (!WIFEXITED(status)) return {Outcome::Cancelled, std::nullopt};
  // 127: the program was found but could not be run (a broken install).
  if (WEXITSTATUS(status) == 127) return {};
  if (WEXITSTATUS(status) != 0) return {Outcome::Cancelled, std::nullopt};
  if (output.size() >= kMaxHelperOutput) return {Outcome::Cancelled, std::nullopt};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty()) return {Outcome::Cancelled, std::nullopt};
  return {Outcome::Chosen, std::filesystem::path(output)};
}

}  // namespace orvane::shell::dialogs

#endif  // _WIN32
